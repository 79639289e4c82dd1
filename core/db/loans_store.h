#pragma once

// Loans of copies to contacts, the loan settings, per-book loan durations, loan reminders and
// the housekeeping of returned loans and closed borrow requests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_loan.h"

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

// Today's local date as "YYYY-MM-DD": the day loans are dated and reminders are counted in.
std::string localDateText();
// True for a real calendar day written exactly as "YYYY-MM-DD".
bool isCalendarDay(const std::string& text);

// A loan to record: ids of a stored copy and contact, both days as "YYYY-MM-DD".
struct NewLoan {
    std::string copyId;
    std::string contactId;
    int32_t libraryId = 0;
    std::string loanDate;
    std::string dueDate;
    std::optional<std::string> notes;
};

// Borrow requests exchanged with other libraries: received, or sent.
enum class RequestDirection { Incoming, Outgoing };

class LoansStore final {
public:
    using Clock = std::function<std::string()>;

    explicit LoansStore(DbSession& session, Clock now = utcNowText);

    // Loans, newest loan date first, with the contact's name and the copy's book; only those
    // whose status equals `status` when given ("active" or "returned").
    std::vector<corewire::CoreLoan> list(const std::optional<std::string>& status);
    // The loans of one contact, newest first.
    std::vector<corewire::CoreLoan> listForContact(const std::string& contactId);
    std::optional<corewire::CoreLoan> find(const std::string& id);
    // Throws "Loan not found: <id>".
    corewire::CoreLoan get(const std::string& id);

    // Records an active loan and marks the copy "loaned"; returns the new loan's id. Refuses,
    // writing nothing: "Copy not found: <id>", "Contact not found: <id>", "Copy is already
    // lent: <id>", "Invalid loan date: <d>", "Invalid due date: <d>", "Due date <d> is before
    // loan date <d>".
    std::string create(const NewLoan& loan);
    // Marks the loan returned on `returnDate` ("YYYY-MM-DD") and its copy "available" again.
    // Throws "Loan not found: <id>" or "Loan already returned: <id>".
    void markReturned(const std::string& id, const std::string& returnDate);

    int64_t countReturned();
    // Deletes every returned loan; the number deleted.
    uint64_t deleteReturned();
    // Borrow requests in one direction whose status is no longer "pending".
    int64_t countClosedRequests(RequestDirection direction);
    // Deletes them; the number deleted.
    uint64_t deleteClosedRequests(RequestDirection direction);

    corewire::CoreLoanSettings settings();
    // Stores all three values; the stored settings. Throws "Loan duration must be at least 1
    // day" or "Reminder days must not be negative", storing nothing.
    corewire::CoreLoanSettings updateSettings(const corewire::CoreLoanSettings& settings);
    // Gives the book its own duration, or removes it (absent). Throws "Book not found: <id>" or
    // "Loan duration must be at least 1 day".
    void setBookDuration(const std::string& bookId, const std::optional<int32_t>& days);
    // The book's own duration, absent when it has none. Throws "Book not found: <id>".
    std::optional<int32_t> bookDuration(const std::string& bookId);
    // The book's own duration while per-book durations are enabled, else the default one.
    // Throws "Book not found: <id>".
    int32_t effectiveDuration(const std::string& bookId);

    // Raises a "loans" notification for every running loan due within the reminder days of
    // `today` ("loan_due_reminder") or due today or overdue ("loan_due_today"), written in
    // `languageCode` (English when unknown); a loan gets at most one per day. The number raised.
    int32_t checkReminders(const std::string& languageCode, const std::string& today);

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
