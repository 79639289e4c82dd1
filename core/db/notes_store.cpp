/*
 * Stores, reads back and deletes the notes attached to books, over a borrowed session and an
 * injected clock. Reads share one column list and one row reader, and both writes end by fetching
 * the stored row again, so callers get what the database holds. Update and remove learn from the
 * change count whether the id existed.
 */
#include "notes_store.h"

#include <stdexcept>

#include "database.h"

namespace core {

namespace {

// readNote() takes these columns by position, so the order here and the indexes there must change
// together.
constexpr const char* kNoteColumns = "SELECT id, book_id, content, page, created_at, updated_at FROM book_notes ";

corewire::CoreBookNote readNote(const Statement& st) {
    return {st.columnInt(0), st.columnText(1), st.columnText(2), st.columnOptInt(3), st.columnText(4), st.columnText(5)};
}

std::runtime_error noteNotFound(int32_t id) { return std::runtime_error("Note not found: " + std::to_string(id)); }

}  // namespace

NotesStore::NotesStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<corewire::CoreBookNote> NotesStore::list(const std::string& bookId) {
    // The id breaks ties between notes with the same created_at, so the order is stable.
    Statement st(_session, std::string(kNoteColumns) + "WHERE book_id = ?1 ORDER BY created_at DESC, id DESC");
    st.bindText(1, bookId);
    std::vector<corewire::CoreBookNote> out;
    while (st.step()) out.push_back(readNote(st));
    return out;
}

corewire::CoreBookNote NotesStore::get(int32_t id) {
    Statement st(_session, std::string(kNoteColumns) + "WHERE id = ?1");
    if (!st.bindInt(1, id).step()) throw noteNotFound(id);
    return readNote(st);
}

corewire::CoreBookNote NotesStore::create(const std::string& bookId, const std::string& content,
                                          const std::optional<int32_t>& page) {
    Statement book(_session, "SELECT 1 FROM books WHERE id = ?1");
    if (!book.bindText(1, bookId).step()) throw std::runtime_error("Book not found: " + bookId);
    const std::string now = _now();
    Statement st(_session,
                 "INSERT INTO book_notes (book_id, content, page, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
    // ?4 fills two columns, so a new note starts with equal created_at and updated_at.
    st.bindText(1, bookId).bindText(2, content).bindOptInt(3, page).bindText(4, now).run();
    return get(static_cast<int32_t>(_session.lastInsertRowId()));
}

corewire::CoreBookNote NotesStore::update(int32_t id, const std::string& content, const std::optional<int32_t>& page) {
    Statement st(_session, "UPDATE book_notes SET content = ?2, page = ?3, updated_at = ?4 WHERE id = ?1");
    // An absent page clears the stored one; it does not mean "leave as it is".
    st.bindInt(1, id).bindText(2, content).bindOptInt(3, page).bindText(4, _now()).run();
    // SQLite counts matched rows even when the values stay the same, so 0 means no such id.
    if (_session.changes() == 0) throw noteNotFound(id);
    return get(id);
}

void NotesStore::remove(int32_t id) {
    Statement st(_session, "DELETE FROM book_notes WHERE id = ?1");
    st.bindInt(1, id).run();
    if (_session.changes() == 0) throw noteNotFound(id);
}

}  // namespace core
