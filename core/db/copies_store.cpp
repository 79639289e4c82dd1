/*
 * Maps rows of the copies table to CopyRecord and back, using prepared statements on the session
 * the store was built with. The queries that return copies share one column list and one row
 * reader, and insert and update share one binder, so a new column has to be added to all of them
 * in matching positions. create and update end by reading the row back through get(), so callers
 * see the stored defaults and stamps. No method opens a transaction: a check and the change after
 * it hold together only inside the caller's.
 */
#include "copies_store.h"

#include <stdexcept>

#include "books_store.h"
#include "database.h"

namespace core {

namespace {

// readCopy reads these columns by position, 0 to 13, so the order is fixed; the trailing space
// lets callers append WHERE or ORDER BY.
constexpr const char* kCopySelect =
    "SELECT id, book_id, library_id, acquisition_date, notes, status, is_temporary, price, lender_name,"
    " lender_peer_id, due_date, source, created_at, updated_at FROM copies ";

std::string copyNotFound(const std::string& id) { return "Copy not found: " + id; }

CopyRecord readCopy(Statement& st) {
    CopyRecord c;
    c.id = st.columnText(0);
    c.bookId = st.columnText(1);
    c.libraryId = st.columnInt(2);
    c.acquisitionDate = st.columnOptText(3);
    c.notes = st.columnOptText(4);
    c.status = st.columnText(5);
    c.isTemporary = st.columnBool(6);
    c.price = st.columnOptDouble(7);
    c.lenderName = st.columnOptText(8);
    c.lenderPeerId = st.columnOptInt(9);
    c.dueDate = st.columnOptText(10);
    c.source = st.columnOptText(11);
    c.createdAt = st.columnText(12);
    c.updatedAt = st.columnText(13);
    return c;
}

std::vector<CopyRecord> readCopies(Statement& st) {
    std::vector<CopyRecord> out;
    while (st.step()) out.push_back(readCopy(st));
    return out;
}

// ?3..?12 of the insert and the update; ?1 is the id, ?2 the book (insert only), ?13 the stamp.
void bindCopyFields(Statement& st, const CopyRecord& c) {
    // An empty status is stored as "available", on update too: saving a "lost" copy with status ""
    // makes it available again.
    st.bindInt(3, c.libraryId)
        .bindOptText(4, c.acquisitionDate)
        .bindOptText(5, c.notes)
        .bindText(6, c.status.empty() ? std::string("available") : c.status)
        .bindBool(7, c.isTemporary)
        .bindOptDouble(8, c.price)
        .bindOptText(9, c.lenderName)
        .bindOptInt(10, c.lenderPeerId)
        .bindOptText(11, c.dueDate)
        .bindOptText(12, c.source);
}

}  // namespace

CopiesStore::CopiesStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<CopyRecord> CopiesStore::list() {
    // Copies with the same stamp fall back to rowid, so the order does not vary between calls.
    Statement st(_session, std::string(kCopySelect) + "ORDER BY created_at, rowid");
    return readCopies(st);
}

std::vector<CopyRecord> CopiesStore::listForBook(const std::string& bookId) {
    Statement st(_session, std::string(kCopySelect) + "WHERE book_id = ?1 ORDER BY created_at, rowid");
    st.bindText(1, bookId);
    return readCopies(st);
}

std::vector<CopyRecord> CopiesStore::listBorrowed() {
    // Either condition is enough: a temporary copy whose status is "loaned" is listed as well.
    Statement st(_session,
                 std::string(kCopySelect) + "WHERE status = 'borrowed' OR is_temporary = 1 ORDER BY created_at, rowid");
    return readCopies(st);
}

std::optional<CopyRecord> CopiesStore::find(const std::string& id) {
    Statement st(_session, std::string(kCopySelect) + "WHERE id = ?1");
    st.bindText(1, id);
    if (!st.step()) return std::nullopt;
    return readCopy(st);
}

CopyRecord CopiesStore::get(const std::string& id) {
    auto c = find(id);
    if (!c) throw std::runtime_error(copyNotFound(id));
    return std::move(*c);
}

int64_t CopiesStore::count() {
    Statement st(_session, "SELECT count(*) FROM copies");
    st.step();
    return st.columnInt64(0);
}

CopyRecord CopiesStore::create(const CopyRecord& copy) {
    {
        // Checked first so the error names the missing book; the inner block finalizes this
        // statement before the insert is prepared.
        Statement book(_session, "SELECT 1 FROM books WHERE id = ?1");
        book.bindText(1, copy.bookId);
        if (!book.step()) throw std::runtime_error("Book not found: " + copy.bookId);
    }
    const std::string id = newUuid();
    Statement st(_session,
                 "INSERT INTO copies (id, book_id, library_id, acquisition_date, notes, status, is_temporary, price,"
                 " lender_name, lender_peer_id, due_date, source, created_at, updated_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)");
    st.bindText(1, id).bindText(2, copy.bookId);
    bindCopyFields(st, copy);
    st.bindText(13, _now());
    st.run();
    return get(id);
}

CopyRecord CopiesStore::update(const std::string& id, const CopyRecord& copy) {
    Statement st(_session,
                 "UPDATE copies SET library_id = ?3, acquisition_date = ?4, notes = ?5, status = ?6,"
                 " is_temporary = ?7, price = ?8, lender_name = ?9, lender_peer_id = ?10, due_date = ?11,"
                 " source = ?12, updated_at = ?13 WHERE id = ?1");
    // ?2 stays unbound because the update does not mention it: a copy cannot move to another book.
    st.bindText(1, id);
    bindCopyFields(st, copy);
    st.bindText(13, _now());
    st.run();
    // SQLite counts rows matched by the WHERE even when no value differs, so 0 means that the id
    // is unknown.
    if (_session.changes() == 0) throw std::runtime_error(copyNotFound(id));
    return get(id);
}

bool CopiesStore::isLent(const std::string& id) {
    // Loans with another status do not count, so a copy with only returned loans can be deleted.
    Statement st(_session, "SELECT 1 FROM loans WHERE copy_id = ?1 AND status = 'active' LIMIT 1");
    st.bindText(1, id);
    return st.step();
}

void CopiesStore::remove(const std::string& id) {
    if (!find(id)) throw std::runtime_error(copyNotFound(id));
    // The borrower still has it: deleting would erase the only record of where it is.
    if (isLent(id)) throw std::runtime_error("Copy is currently lent: " + id);
    Statement st(_session, "DELETE FROM copies WHERE id = ?1");
    st.bindText(1, id).run();
}

}  // namespace core
