/*
 * Keeps the state of metadata-fill runs in SQLite and reports how complete the owned books are. A
 * table of fields pairs each column with the SQL that calls it empty, and most queries for
 * candidates, counts and missing flags are assembled from it. A run starts in createRun, which
 * fixes its queue, and then alternates nextPending and settleBook, one book at a time. Values go
 * in through writeField, which does not journal by itself, so the caller pairs it with journal;
 * undo works back from those entries. No method opens a transaction, so calls that belong together
 * need the caller's.
 */
#include "metadata_fill_store.h"

#include <iterator>
#include <stdexcept>

#include "books_store.h"
#include "database.h"

namespace core {

namespace {

// The fields a run fills, with the SQL that tells a field empty. Column names never come from
// outside: a field name from a request is only ever looked up in this table.
struct FillFieldInfo {
    const char* name;
    // A condition over bare books columns, usable only where those names are unambiguous. COALESCE
    // keeps it at 0 or 1, never NULL, so it can be selected as a flag as well as used in WHERE.
    const char* emptySql;
    // Tells writeField to turn the text value into a number before binding it.
    bool integer;
};

// The order matters: completeness() and incomplete() select one column per row of this table and
// read them back by position. A row added here also becomes a valid scope and part of the "any
// field empty" test. Text of blanks only counts as empty, and so does a page count or year of 0 or
// less.
constexpr FillFieldInfo kFillFields[] = {
    {"title", "trim(COALESCE(title, '')) = ''", false},
    {"summary", "trim(COALESCE(summary, '')) = ''", false},
    {"publisher", "trim(COALESCE(publisher, '')) = ''", false},
    {"page_count", "COALESCE(page_count, 0) <= 0", true},
    {"publication_year", "COALESCE(publication_year, 0) <= 0", true},
    {"cover_url", "trim(COALESCE(cover_url, '')) = ''", false},
};
// Journalled values can also be these (an ISBN found by title, or a completion import).
constexpr FillFieldInfo kOtherFillFields[] = {
    {"isbn", "trim(COALESCE(isbn, '')) = ''", false},
    {"author", "trim(COALESCE(author, '')) = ''", false},
};

// Shared by candidates, counts and lists so that they speak of the same books.
// coversSourcesHaveNot() spells the condition out again with a table alias, so a change here has
// to be made there too.
constexpr const char* kOwnedBooks = "owned <> 0 AND wanted = 0";

// Looks in both tables and returns a pointer into static data, or null for an unknown name; undo()
// relies on the null to close an entry without writing.
const FillFieldInfo* fillFieldInfo(const std::string& name) {
    for (const auto& f : kFillFields)
        if (name == f.name) return &f;
    for (const auto& f : kOtherFillFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Searches the fill fields only, so "isbn" and "author" throw here although knownFillField()
// accepts them: they can be journalled, but no run can be limited to them.
const FillFieldInfo& fillScopeInfo(const std::string& name) {
    for (const auto& f : kFillFields)
        if (name == f.name) return f;
    throw std::runtime_error("Unknown metadata field: " + name);
}

const FillFieldInfo& knownFillField(const std::string& name) {
    const FillFieldInfo* f = fillFieldInfo(name);
    if (!f) throw std::runtime_error("Unknown metadata field: " + name);
    return *f;
}

// Joins the conditions as "(a OR b OR c)". The parentheses are needed because callers put AND in
// front, which binds tighter than OR and would otherwise apply to the first condition alone.
std::string anyEmptyFillSql() {
    std::string out;
    for (const auto& f : kFillFields) out += (out.empty() ? "(" : " OR ") + std::string(f.emptySql);
    return out + ")";
}

// An incomplete book lacks a fill field or its ISBN: the books without ISBN are among the
// incomplete ones, so what is left with an ISBN is the incomplete less those.
std::string incompleteSql() { return "(" + anyEmptyFillSql() + " OR " + kOtherFillFields[0].emptySql + ")"; }

// Candidates of a run: owned books lacking the scope field (or any field). For covers, a book
// whose ISBN no source had a cover for is not asked again.
std::string fillCandidateSql(const std::optional<std::string>& scope) {
    // An unknown scope throws while the SQL is being built, before any statement is prepared from
    // it.
    std::string sql = std::string("SELECT id FROM books WHERE ") + kOwnedBooks + " AND ";
    sql += scope ? std::string(fillScopeInfo(*scope).emptySql) : anyEmptyFillSql();
    // A miss counts only while the book keeps the ISBN it was recorded for: after a change from
    // ISBN A to ISBN B the comparison fails and the book is a candidate again. A run without scope
    // skips this filter, so a book lacking just its cover is still queued there.
    if (scope && *scope == "cover_url")
        sql += " AND id NOT IN (SELECT m.book_id FROM metadata_fill_cover_misses m JOIN books b ON b.id = m.book_id"
               " WHERE m.isbn_norm = COALESCE(b.isbn_norm, ''))";
    return sql + " ORDER BY rowid";
}

// These names serve twice in settleBook(): as the queue entry's state and as the counter column of
// the run, so they must match the schema.
const char* outcomeName(FillOutcome outcome) {
    return outcome == FillOutcome::Filled ? "filled" : outcome == FillOutcome::Skipped ? "skipped" : "errored";
}

}  // namespace

MetadataFillStore::MetadataFillStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

const std::vector<std::string>& MetadataFillStore::fillFields() {
    // Built from the table on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& f : kFillFields) out.emplace_back(f.name);
        return out;
    }();
    return names;
}

// The looked-up row is dropped; the call is made for its exception.
void MetadataFillStore::requireFillField(const std::string& name) { fillScopeInfo(name); }

bool MetadataFillStore::knowsField(const std::string& name) { return fillFieldInfo(name) != nullptr; }

// The latest run is the one with the highest seq, not the latest time, so runs started at the same
// clock text still have an order.
std::optional<FillRun> MetadataFillStore::latestRun() {
    Statement st(_session,
                 "SELECT batch_id, status, languages, scope_field FROM metadata_fill_runs ORDER BY seq DESC LIMIT 1");
    if (!st.step()) return std::nullopt;
    return FillRun{st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnOptText(3)};
}

void MetadataFillStore::setStatus(const std::string& batchId, const char* status, const char* onlyFrom) {
    // The title being worked on is cleared with each status change, so a run that stops does not
    // keep showing a book.
    std::string sql = "UPDATE metadata_fill_runs SET status = ?2, current_title = NULL, updated_at = ?3 WHERE batch_id = ?1";
    // With onlyFrom "running", a run in another status matches no row and keeps its status, title
    // and time. The caller is not told, and ?4 is bound only when this clause is present.
    if (onlyFrom) sql += " AND status = ?4";
    Statement st(_session, sql);
    st.bindText(1, batchId).bindText(2, status).bindText(3, _now());
    if (onlyFrom) st.bindText(4, onlyFrom);
    st.run();
}

void MetadataFillStore::setCurrentTitle(const std::string& batchId, const std::string& title) {
    Statement st(_session, "UPDATE metadata_fill_runs SET current_title = ?2, updated_at = ?3 WHERE batch_id = ?1");
    st.bindText(1, batchId).bindText(2, title).bindText(3, _now()).run();
}

void MetadataFillStore::createRun(const std::string& batchId, const std::optional<std::string>& languages,
                                  const std::optional<std::string>& scope) {
    // Gives 1 for the first run, and 5 when the highest so far is 4.
    Statement seq(_session, "SELECT COALESCE(max(seq), 0) + 1 FROM metadata_fill_runs");
    seq.step();
    const std::string now = _now();
    // The total starts at 0 because the number of books is known only after the queue has been
    // filled below.
    Statement ins(_session, "INSERT INTO metadata_fill_runs (batch_id, seq, status, languages, scope_field, total,"
                            " started_at, updated_at) VALUES (?1, ?2, 'running', ?3, ?4, 0, ?5, ?5)");
    ins.bindText(1, batchId).bindInt64(2, seq.columnInt64(0)).bindOptText(3, languages);
    ins.bindOptText(4, scope).bindText(5, now).run();
    // The queue is a snapshot of book ids: a book that becomes incomplete later is not added, and
    // one completed meanwhile stays queued.
    Statement books(_session, fillCandidateSql(scope));
    Statement queue(_session, "INSERT INTO metadata_fill_queue (batch_id, position, book_id) VALUES (?1, ?2, ?3)");
    int64_t position = 0;
    while (books.step()) {
        queue.reset();
        // Positions start at 1 and leave no gaps, so the last one is also the number of books:
        // three candidates get 1, 2 and 3 and a total of 3. With no candidates the total stays 0
        // and nextPending() finds nothing.
        queue.bindText(1, batchId).bindInt64(2, ++position).bindText(3, books.columnText(0)).run();
    }
    Statement total(_session, "UPDATE metadata_fill_runs SET total = ?2 WHERE batch_id = ?1");
    total.bindText(1, batchId).bindInt64(2, position).run();
}

std::optional<FillPendingBook> MetadataFillStore::nextPending(const std::string& batchId) {
    for (;;) {
        // The LEFT JOIN keeps entries whose book was deleted, with b.id NULL, so they can be
        // counted instead of vanishing from the totals. The entry stays pending when it is
        // returned: until settleBook() is called for it, the next call gives the same book.
        Statement st(_session, "SELECT q.position, q.book_id, b.id, b.title, b.author, COALESCE(b.isbn_norm, '')"
                               " FROM metadata_fill_queue q LEFT JOIN books b ON b.id = q.book_id"
                               " WHERE q.batch_id = ?1 AND q.state = 'pending' ORDER BY q.position LIMIT 1");
        st.bindText(1, batchId);
        if (!st.step()) return std::nullopt;
        FillPendingBook b{st.columnInt64(0), st.columnText(1), st.columnText(3), st.columnOptText(4), st.columnText(5)};
        if (!st.isNull(2)) return b;
        // The entry has to leave the pending state, or the loop would select this same row again
        // and never end.
        Statement gone(_session, "UPDATE metadata_fill_queue SET state = 'skipped' WHERE batch_id = ?1 AND position = ?2");
        gone.bindText(1, batchId).bindInt64(2, b.position).run();
        // Both counters rise together, as in settleBook(), so done stays the sum of filled,
        // skipped and errored.
        Statement count(_session, "UPDATE metadata_fill_runs SET done = done + 1, skipped = skipped + 1 WHERE batch_id = ?1");
        count.bindText(1, batchId).run();
    }
}

// Call this once for each position: the counters go up whatever state the entry had before.
void MetadataFillStore::settleBook(const std::string& batchId, int64_t position, FillOutcome outcome) {
    const char* state = outcomeName(outcome);
    Statement q(_session, "UPDATE metadata_fill_queue SET state = ?3 WHERE batch_id = ?1 AND position = ?2");
    q.bindText(1, batchId).bindInt64(2, position).bindText(3, state).run();
    // The column is one of the three outcome names.
    const std::string column = outcomeName(outcome);
    // A Filled outcome gives "filled = filled + 1" beside "done = done + 1". The name can be
    // joined into the SQL because it comes from outcomeName(), not from a caller's text.
    Statement c(_session, "UPDATE metadata_fill_runs SET done = done + 1, " + column + " = " + column +
                              " + 1, updated_at = ?2 WHERE batch_id = ?1");
    c.bindText(1, batchId).bindText(2, _now()).run();
}

// False means either that the field has a value or that the book does not exist; an unknown field
// name throws.
bool MetadataFillStore::fieldEmpty(const std::string& bookId, const std::string& field) {
    const FillFieldInfo& f = knownFillField(field);
    Statement st(_session, std::string("SELECT ") + f.emptySql + " FROM books WHERE id = ?1");
    st.bindText(1, bookId);
    return st.step() && st.columnBool(0);
}

std::optional<std::string> MetadataFillStore::currentValue(const std::string& bookId, const std::string& field) {
    const FillFieldInfo& f = knownFillField(field);
    // The cast gives integer columns the text form the journal uses, so a page count of 320
    // compares equal to "320" in undo(). NULL stays NULL and comes back as nullopt.
    Statement st(_session, std::string("SELECT CAST(") + f.name + " AS TEXT) FROM books WHERE id = ?1");
    st.bindText(1, bookId);
    if (!st.step()) throw std::runtime_error("Book not found: " + bookId);
    return st.columnOptText(0);
}

void MetadataFillStore::writeField(const std::string& bookId, const std::string& field,
                                   const std::optional<std::string>& value, const std::string& now) {
    const FillFieldInfo& f = knownFillField(field);
    std::string sql = std::string("UPDATE books SET ") + f.name + " = ?2, updated_at = ?3";
    // The normalized ISBN has to change in the same update, because the queue, the cover misses
    // and the cover lookups go by isbn_norm and not by isbn.
    if (std::string(f.name) == "isbn") sql += ", isbn_norm = ?4";
    sql += " WHERE id = ?1";
    Statement st(_session, sql);
    st.bindText(1, bookId).bindText(3, now);
    if (!value) {
        st.bindNull(2);
    } else if (f.integer) {
        // Text that does not start with a number makes stoll throw before the statement runs, so
        // the book keeps its old value.
        st.bindInt64(2, std::stoll(*value));
    } else {
        st.bindText(2, *value);
    }
    // ?4 exists only in the SQL built for the ISBN, so it is bound under the same condition.
    if (std::string(f.name) == "isbn") {
        if (value) {
            st.bindText(4, normalizeIsbn(*value));
        } else {
            st.bindNull(4);
        }
    }
    st.run();
}

// An absent old value is stored as NULL, not as empty text, so that undo() can put NULL back.
void MetadataFillStore::journal(const std::string& batchId, const std::string& bookId, const std::string& field,
                                const std::optional<std::string>& oldValue, const std::string& newValue,
                                const std::string& now) {
    Statement j(_session, "INSERT INTO metadata_fill_journal (batch_id, book_id, field, old_value, new_value, created_at)"
                          " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    j.bindText(1, batchId).bindText(2, bookId).bindText(3, field).bindOptText(4, oldValue).bindText(5, newValue);
    j.bindText(6, now).run();
}

void MetadataFillStore::recordCoverMiss(const std::string& bookId, const std::string& isbnNorm, const std::string& now) {
    // fillCandidateSql() reads a missing ISBN as empty text, so a miss stored with an empty ISBN
    // would match a book without one and keep it out of cover runs.
    if (isbnNorm.empty()) return;
    // One row per book: a miss for a new ISBN replaces the one for the old ISBN.
    Statement miss(_session, "INSERT INTO metadata_fill_cover_misses (book_id, isbn_norm, checked_at) VALUES (?1, ?2, ?3)"
                             " ON CONFLICT (book_id) DO UPDATE SET isbn_norm = excluded.isbn_norm,"
                             " checked_at = excluded.checked_at");
    miss.bindText(1, bookId).bindText(2, isbnNorm).bindText(3, now).run();
}

std::optional<corewire::CoreFillProgress> MetadataFillStore::latestProgress() {
    Statement st(_session, "SELECT batch_id, status, total, done, filled, skipped, errored, current_title, scope_field"
                           " FROM metadata_fill_runs ORDER BY seq DESC LIMIT 1");
    if (!st.step()) return std::nullopt;
    return corewire::CoreFillProgress{st.columnText(0),  st.columnText(1),  st.columnInt64(2),
                                      st.columnInt64(3), st.columnInt64(4), st.columnInt64(5),
                                      st.columnInt64(6), st.columnOptText(7), st.columnOptText(8)};
}

// The argument is an SQL condition from this file's tables, put into the query as it is; an empty
// one counts all owned books.
int64_t MetadataFillStore::countOwned(const std::string& where) {
    Statement st(_session,
                 std::string("SELECT count(*) FROM books WHERE ") + kOwnedBooks + (where.empty() ? "" : " AND " + where));
    st.step();
    return st.columnInt64(0);
}

corewire::CoreCompletenessStats MetadataFillStore::completeness() {
    // Every count in one pass over the books, not one pass per count.
    auto counted = [](const std::string& condition) { return ", sum(CASE WHEN " + condition + " THEN 1 ELSE 0 END)"; };
    // Column 0 is the total, 1 the incomplete books, 2 those without ISBN, and from 3 on there is
    // one column per fill field in table order.
    std::string sql = "SELECT count(*)" + counted(incompleteSql()) + counted(kOtherFillFields[0].emptySql);
    for (const auto& f : kFillFields) sql += counted(f.emptySql);
    sql += std::string(" FROM books WHERE ") + kOwnedBooks;
    Statement st(_session, sql);
    st.step();
    // sum() of no rows is NULL: read as 0.
    corewire::CoreCompletenessStats out;
    out.ownedTotal = st.columnInt64(0);
    out.incomplete = st.columnInt64(1);
    // Derived by subtraction, so the two always add up to the total: 10 owned and 4 incomplete
    // give 6 complete.
    out.complete = out.ownedTotal - out.incomplete;
    out.noIsbn = st.columnInt64(2);
    int column = 3;
    for (const auto& f : kFillFields) {
        const int64_t missing = st.columnInt64(column++);
        // Counts gaps, not books: a book lacking both summary and cover adds 2. A missing ISBN
        // makes a book incomplete but is not part of this sum.
        out.emptyFields += missing;
        out.gaps.push_back({f.name, missing});
    }
    return out;
}

std::vector<corewire::CoreFilledBook> MetadataFillStore::recent(uint32_t limit) {
    std::vector<corewire::CoreFilledBook> out;
    // Newest change first, so the first field of the first book belongs to the latest run.
    Statement books(_session, "SELECT j.book_id, b.title, b.cover_url, max(j.id) AS newest FROM metadata_fill_journal j"
                              " JOIN books b ON b.id = j.book_id WHERE j.undone_at IS NULL"
                              " GROUP BY j.book_id ORDER BY newest DESC LIMIT ?1");
    books.bindInt64(1, limit);
    // Prepared once and reset for each book; the values listed may come from several runs, which
    // is why each carries its own batch id.
    Statement fields(_session, "SELECT id, batch_id, field, COALESCE(new_value, '') FROM metadata_fill_journal"
                               " WHERE book_id = ?1 AND undone_at IS NULL ORDER BY id DESC");
    while (books.step()) {
        corewire::CoreFilledBook b{books.columnText(0), books.columnText(1), books.columnOptText(2), {}};
        fields.reset();
        fields.bindText(1, b.bookId);
        while (fields.step())
            b.fields.push_back({fields.columnInt64(0), fields.columnText(1), fields.columnText(2), fields.columnText(3)});
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<corewire::CoreIncompleteBookDetail> MetadataFillStore::incomplete(const std::optional<uint32_t>& max,
                                                                              const std::optional<std::string>& scope,
                                                                              bool withoutIsbn) {
    std::string sql = std::string("SELECT id, title, isbn, cover_url");
    // The flags follow the four plain columns: with six fill fields they are columns 4 to 9, and
    // the ISBN flag is column 10.
    for (const auto& f : kFillFields) sql += std::string(", ") + f.emptySql;
    sql += std::string(", ") + kOtherFillFields[0].emptySql + " FROM books WHERE " + kOwnedBooks + " AND ";
    // A scope takes precedence over withoutIsbn here; when both are given, the ISBN condition is
    // added below and narrows the list to books lacking both.
    if (scope) {
        sql += fillScopeInfo(*scope).emptySql;
    } else if (withoutIsbn) {
        sql += kOtherFillFields[0].emptySql;
    } else {
        sql += incompleteSql();
    }
    if (scope && withoutIsbn) sql += std::string(" AND ") + kOtherFillFields[0].emptySql;
    // The id settles the order of equal titles, so a limited list does not vary between calls.
    sql += " ORDER BY title COLLATE NOCASE, id";
    if (max) sql += " LIMIT " + std::to_string(*max);
    Statement st(_session, sql);
    std::vector<corewire::CoreIncompleteBookDetail> out;
    constexpr int kFirstFlag = 4;
    constexpr int kFieldCount = static_cast<int>(std::size(kFillFields));
    while (st.step()) {
        corewire::CoreIncompleteBookDetail b{st.columnText(0), st.columnText(1), st.columnOptText(2),
                                             st.columnOptText(3), {}};
        for (int i = 0; i < kFieldCount; ++i)
            if (st.columnBool(kFirstFlag + i)) b.missing.emplace_back(kFillFields[i].name);
        if (st.columnBool(kFirstFlag + kFieldCount)) b.missing.emplace_back("isbn");
        out.push_back(std::move(b));
    }
    return out;
}

int64_t MetadataFillStore::processable(const std::optional<std::string>& scope) {
    // Counts the very query createRun() fills its queue from, so the number announced and the
    // number queued follow the same rules, cover misses included.
    Statement st(_session, "SELECT count(*) FROM (" + fillCandidateSql(scope) + ")");
    st.step();
    return st.columnInt64(0);
}

int64_t MetadataFillStore::booksWithoutAuthor() { return countOwned(kOtherFillFields[1].emptySql); }

int64_t MetadataFillStore::coversSourcesHaveNot() {
    // Complements processable("cover_url"): if 10 owned books lack a cover and 3 have a miss for
    // their present ISBN, this gives 3 and that gives 7.
    Statement st(_session, std::string("SELECT count(*) FROM books b JOIN metadata_fill_cover_misses m ON m.book_id = b.id"
                                       " WHERE b.owned <> 0 AND b.wanted = 0 AND trim(COALESCE(b.cover_url, '')) = ''"
                                       " AND m.isbn_norm = COALESCE(b.isbn_norm, '')"));
    st.step();
    return st.columnInt64(0);
}

std::vector<FillJournalEntry> MetadataFillStore::journalEntries(const std::string& batchId,
                                                                const std::optional<std::string>& bookId) {
    std::string sql = "SELECT id, book_id, field, old_value, COALESCE(new_value, '') FROM metadata_fill_journal"
                      " WHERE batch_id = ?1 AND undone_at IS NULL";
    if (bookId) sql += " AND book_id = ?2";
    // Newest first lets a caller undo in this order when a field was written twice: for A to B to
    // C, undoing the second write restores B, which is what the first entry expects to find.
    sql += " ORDER BY id DESC";
    std::vector<FillJournalEntry> entries;
    Statement st(_session, sql);
    st.bindText(1, batchId);
    if (bookId) st.bindText(2, *bookId);
    while (st.step())
        entries.push_back({st.columnInt64(0), st.columnText(1), st.columnText(2), st.columnOptText(3), st.columnText(4)});
    return entries;
}

// An entry already undone gives nullopt, the same as an unknown id.
std::optional<FillJournalEntry> MetadataFillStore::journalEntry(int64_t id) {
    Statement st(_session, "SELECT book_id, field, old_value, COALESCE(new_value, '') FROM metadata_fill_journal"
                           " WHERE id = ?1 AND undone_at IS NULL");
    st.bindInt64(1, id);
    if (!st.step()) return std::nullopt;
    return FillJournalEntry{id, st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnText(3)};
}

bool MetadataFillStore::undo(const FillJournalEntry& e) {
    const FillFieldInfo* f = fillFieldInfo(e.field);
    bool reverted = false;
    if (f) {
        Statement book(_session, "SELECT 1 FROM books WHERE id = ?1");
        book.bindText(1, e.bookId);
        // The book is looked up first because currentValue() throws for a missing one. If the run
        // wrote "320" and the field now holds "350", the later value stays and the result is
        // false.
        if (book.step() && currentValue(e.bookId, e.field) == std::optional<std::string>(e.newValue)) {
            std::optional<std::string> restored = e.oldValue;
            if (std::string(f->name) == "title" && !restored) restored = "";  // the column takes no NULL
            writeField(e.bookId, e.field, restored, _now());
            reverted = true;
        }
    }
    // Marked in every case, also when the field was superseded or the book is gone, so the entry
    // no longer appears among those to undo.
    Statement done(_session, "UPDATE metadata_fill_journal SET undone_at = ?2 WHERE id = ?1");
    done.bindInt64(1, e.id).bindText(2, _now()).run();
    return reverted;
}

}  // namespace core
