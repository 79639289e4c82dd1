/*
 * Records loans and keeps the status of the lent copy in step with them. The loan queries share
 * one SELECT and one row reader, which join in the contact's name and the book's details. Creating
 * a loan sets its copy to "loaned" and returning it sets the copy back, as two separate writes
 * with no transaction opened here, so they are atomic only within one the caller holds. Loan
 * settings live in a single row with built-in defaults, and a book's own duration overrides the
 * default only while that option is on.
 */
#include "loans_store.h"

#include <ctime>
#include <limits>
#include <stdexcept>

#include "books_store.h"
#include "database.h"

namespace core {

using corewire::CoreLoan;
using corewire::CoreLoanSettings;

namespace {

// The column order is a contract with readLoan, which reads by position. Books are joined with
// LEFT JOIN, so a loan whose copy has no matching book is still listed, with an empty title and no
// book id. The trailing space lets callers append their WHERE directly.
constexpr const char* kLoanSelect =
    "SELECT l.id, l.copy_id, l.contact_id, l.library_id, l.loan_date, l.due_date, l.return_date, l.status,"
    " l.notes, CASE WHEN COALESCE(c.first_name, '') = '' THEN c.name ELSE c.first_name || ' ' || c.name END,"
    " COALESCE(b.title, ''), b.id, b.cover_url, b.isbn"
    " FROM loans l JOIN contacts c ON c.id = l.contact_id JOIN copies cp ON cp.id = l.copy_id"
    " LEFT JOIN books b ON b.id = cp.book_id ";
// Loans dated the same day fall back to creation time and then to insertion order, which keeps the
// listing stable.
constexpr const char* kOrder = " ORDER BY l.loan_date DESC, l.created_at DESC, l.rowid DESC";

std::string loanNotFound(const std::string& id) { return "Loan not found: " + id; }

// Needs a statement standing on a row of kLoanSelect. A column added anywhere but at the end of
// that SELECT shifts the indexes below.
CoreLoan readLoan(Statement& st) {
    CoreLoan l;
    l.id = st.columnText(0);
    l.copyId = st.columnText(1);
    l.contactId = st.columnText(2);
    l.libraryId = st.columnInt(3);
    l.loanDate = st.columnText(4);
    l.dueDate = st.columnText(5);
    l.returnDate = st.columnOptText(6);
    l.status = st.columnText(7);
    l.notes = st.columnOptText(8);
    l.contactName = st.columnText(9);
    l.bookTitle = st.columnText(10);
    l.bookId = st.columnOptText(11);
    l.coverUrl = st.columnOptText(12);
    l.isbn = st.columnOptText(13);
    return l;
}

std::vector<CoreLoan> readLoans(Statement& st) {
    std::vector<CoreLoan> out;
    while (st.step()) out.push_back(readLoan(st));
    return out;
}

// The query must take the id as ?1, its only parameter; whether a first row exists is the whole
// answer.
bool rowExists(DbSession& s, const char* sql, const std::string& id) {
    Statement st(s, sql);
    st.bindText(1, id);
    return st.step();
}

// Lets callers tell an unknown book from a known one that has no duration of its own.
void requireBook(DbSession& s, const std::string& bookId) {
    if (!rowExists(s, "SELECT 1 FROM books WHERE id = ?1", bookId)) throw std::runtime_error("Book not found: " + bookId);
}

void requireDuration(int32_t days) {
    if (days < 1) throw std::runtime_error("Loan duration must be at least 1 day");
}

// These texts are compared with the stored direction column, so they must match it exactly.
const char* directionText(RequestDirection d) { return d == RequestDirection::Incoming ? "incoming" : "outgoing"; }

}  // namespace

// Uses the local time zone, unlike the stores' default UTC clock, so around midnight this day can
// differ from the date part of created_at.
std::string localDateText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

bool isCalendarDay(const std::string& t) {
    // The length is checked first so that the fixed positions and substrings below exist, and the
    // digits next so that std::stoi cannot throw.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (t[i] < '0' || t[i] > '9') return false;
    }
    const int year = std::stoi(t.substr(0, 4));
    const int month = std::stoi(t.substr(5, 2));
    const int day = std::stoi(t.substr(8, 2));
    // The month must be in range before it indexes kDays.
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 divides by 4 and not by 100, so 2024-02-29 passes as 29 <= 28 + 1. 1900 divides by 100
    // but not by 400, so 1900-02-29 is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

LoansStore::LoansStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<CoreLoan> LoansStore::list(const std::optional<std::string>& status) {
    // With no status bound, ?1 IS NULL holds for every row and the filter disappears, so one
    // statement serves both cases.
    Statement st(_session, std::string(kLoanSelect) + "WHERE ?1 IS NULL OR l.status = ?1" + kOrder);
    st.bindOptText(1, status);
    return readLoans(st);
}

std::vector<CoreLoan> LoansStore::listForContact(const std::string& contactId) {
    Statement st(_session, std::string(kLoanSelect) + "WHERE l.contact_id = ?1" + kOrder);
    st.bindText(1, contactId);
    return readLoans(st);
}

std::optional<CoreLoan> LoansStore::find(const std::string& id) {
    Statement st(_session, std::string(kLoanSelect) + "WHERE l.id = ?1");
    st.bindText(1, id);
    if (!st.step()) return std::nullopt;
    return readLoan(st);
}

CoreLoan LoansStore::get(const std::string& id) {
    auto l = find(id);
    if (!l) throw std::runtime_error(loanNotFound(id));
    return std::move(*l);
}

// Every check comes before the first write, so a refusal leaves both tables as they were.
std::string LoansStore::create(const NewLoan& loan) {
    if (!rowExists(_session, "SELECT 1 FROM copies WHERE id = ?1", loan.copyId)) {
        throw std::runtime_error("Copy not found: " + loan.copyId);
    }
    if (!rowExists(_session, "SELECT 1 FROM contacts WHERE id = ?1", loan.contactId)) {
        throw std::runtime_error("Contact not found: " + loan.contactId);
    }
    // The format is checked before the days are compared, because text order is day order only at
    // fixed width: "2024-3-9" would sort after "2024-03-10". A loan due on its own loan date is
    // accepted.
    if (!isCalendarDay(loan.loanDate)) throw std::runtime_error("Invalid loan date: " + loan.loanDate);
    if (!isCalendarDay(loan.dueDate)) throw std::runtime_error("Invalid due date: " + loan.dueDate);
    // Both are canonical YYYY-MM-DD texts, so text order is day order.
    if (loan.dueDate < loan.loanDate) {
        throw std::runtime_error("Due date " + loan.dueDate + " is before loan date " + loan.loanDate);
    }
    // The loans table decides whether a copy is lent, not the copy's own status field.
    if (rowExists(_session, "SELECT 1 FROM loans WHERE copy_id = ?1 AND status = 'active'", loan.copyId)) {
        throw std::runtime_error("Copy is already lent: " + loan.copyId);
    }
    const std::string id = newUuid();
    // Read once, so the loan's created_at and updated_at and the copy's updated_at carry the same
    // time.
    const std::string now = _now();
    Statement st(_session,
                 "INSERT INTO loans (id, copy_id, contact_id, library_id, loan_date, due_date, status, notes,"
                 " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'active', ?7, ?8, ?8)");
    st.bindText(1, id)
        .bindText(2, loan.copyId)
        .bindText(3, loan.contactId)
        .bindInt(4, loan.libraryId)
        .bindText(5, loan.loanDate)
        .bindText(6, loan.dueDate)
        .bindOptText(7, loan.notes)
        .bindText(8, now);
    st.run();
    Statement copy(_session, "UPDATE copies SET status = 'loaned', updated_at = ?2 WHERE id = ?1");
    copy.bindText(1, loan.copyId).bindText(2, now).run();
    return id;
}

void LoansStore::markReturned(const std::string& id, const std::string& returnDate) {
    Statement find(_session, "SELECT status, copy_id FROM loans WHERE id = ?1");
    find.bindText(1, id);
    if (!find.step()) throw std::runtime_error(loanNotFound(id));
    // A second return is refused, which keeps the first return date from being overwritten.
    if (find.columnText(0) == "returned") throw std::runtime_error("Loan already returned: " + id);
    const std::string copyId = find.columnText(1);
    const std::string now = _now();
    Statement st(_session,
                 "UPDATE loans SET status = 'returned', return_date = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindText(1, id).bindText(2, returnDate).bindText(3, now).run();
    // The copy becomes available only if it is still "loaned"; a status set to something else
    // during the loan is kept.
    Statement copy(_session,
                   "UPDATE copies SET status = 'available', updated_at = ?2 WHERE id = ?1 AND status = 'loaned'");
    copy.bindText(1, copyId).bindText(2, now).run();
}

int64_t LoansStore::countReturned() {
    Statement st(_session, "SELECT count(*) FROM loans WHERE status = 'returned'");
    // A count without GROUP BY yields exactly one row, 0 included, so the result of the step needs
    // no test.
    st.step();
    return st.columnInt64(0);
}

uint64_t LoansStore::deleteReturned() {
    Statement st(_session, "DELETE FROM loans WHERE status = 'returned'");
    st.run();
    // The change count belongs to the latest write on the connection, so it is read before
    // anything else runs.
    return static_cast<uint64_t>(_session.changes());
}

int64_t LoansStore::countClosedRequests(RequestDirection direction) {
    // The condition is the same as in deleteClosedRequests; the two must change together for the
    // count to announce what the deletion removes.
    Statement st(_session, "SELECT count(*) FROM peer_requests WHERE direction = ?1 AND status <> 'pending'");
    st.bindText(1, directionText(direction));
    st.step();
    return st.columnInt64(0);
}

uint64_t LoansStore::deleteClosedRequests(RequestDirection direction) {
    Statement st(_session, "DELETE FROM peer_requests WHERE direction = ?1 AND status <> 'pending'");
    st.bindText(1, directionText(direction)).run();
    return static_cast<uint64_t>(_session.changes());
}

CoreLoanSettings LoansStore::settings() {
    Statement st(_session,
                 "SELECT default_duration_days, per_book_enabled, reminder_days_before_due FROM loan_settings"
                 " WHERE id = 1");
    // Without a stored row these defaults apply: 21 days, per-book durations off, reminders from 2
    // days before. resetLibrary seeds the same values.
    if (!st.step()) return CoreLoanSettings{21, false, 2};
    return CoreLoanSettings{st.columnInt(0), st.columnBool(1), st.columnInt(2)};
}

// Both values are checked before anything is stored. Zero reminder days is valid: checkReminders
// then picks up only loans due today or overdue.
CoreLoanSettings LoansStore::updateSettings(const CoreLoanSettings& s) {
    requireDuration(s.defaultLoanDurationDays);
    if (s.reminderDaysBeforeDue < 0) throw std::runtime_error("Reminder days must not be negative");
    Statement st(_session,
                 "INSERT INTO loan_settings (id, default_duration_days, per_book_enabled, reminder_days_before_due)"
                 " VALUES (1, ?1, ?2, ?3) ON CONFLICT (id) DO UPDATE SET"
                 " default_duration_days = excluded.default_duration_days,"
                 " per_book_enabled = excluded.per_book_enabled,"
                 " reminder_days_before_due = excluded.reminder_days_before_due");
    st.bindInt(1, s.defaultLoanDurationDays).bindBool(2, s.perBookDurationEnabled).bindInt(3, s.reminderDaysBeforeDue);
    st.run();
    return settings();
}

void LoansStore::setBookDuration(const std::string& bookId, const std::optional<int32_t>& days) {
    // The book is checked before the removal too, so clearing the duration of an unknown book
    // throws. For a known book without one, the deletion does nothing.
    requireBook(_session, bookId);
    if (!days) {
        Statement st(_session, "DELETE FROM book_loan_durations WHERE book_id = ?1");
        st.bindText(1, bookId).run();
        return;
    }
    requireDuration(*days);
    Statement st(_session,
                 "INSERT INTO book_loan_durations (book_id, days) VALUES (?1, ?2)"
                 " ON CONFLICT (book_id) DO UPDATE SET days = excluded.days");
    st.bindText(1, bookId).bindInt(2, *days).run();
}

std::optional<int32_t> LoansStore::bookDuration(const std::string& bookId) {
    requireBook(_session, bookId);
    Statement st(_session, "SELECT days FROM book_loan_durations WHERE book_id = ?1");
    st.bindText(1, bookId);
    if (!st.step()) return std::nullopt;
    return st.columnInt(0);
}

// The book's duration is looked up even when the option is off, so an unknown book throws either
// way. With 14 days for the book and a default of 21, the result is 14 while the option is on and
// 21 while it is off; the stored 14 survives the switch.
int32_t LoansStore::effectiveDuration(const std::string& bookId) {
    const std::optional<int32_t> own = bookDuration(bookId);
    const CoreLoanSettings s = settings();
    if (s.perBookDurationEnabled && own) return *own;
    return s.defaultLoanDurationDays;
}

}  // namespace core
