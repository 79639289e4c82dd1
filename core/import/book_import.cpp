/*
 * Stores one imported book and its note without overwriting what the library already holds.
 * storeImportedBook looks for a row with the same normalized ISBN; without one it adds the book,
 * otherwise it loads the row, lets Completion fill the gaps and writes it back if something
 * changed. The note is handled apart from the fields, and the outcome tells added, completed and
 * unchanged apart. It opens no transaction itself, so a caller who wants book and note stored
 * together has to hold one.
 */
#include "book_import.h"

#include "core/db/books_store.h"
#include "core/db/database.h"

namespace core {

namespace {

// A text of nothing but spaces, tabs and line ends counts as missing, so it can be filled and does
// not fill anything itself.
bool blank(const std::optional<std::string>& text) {
    if (!text) return true;
    return text->find_first_not_of(" \t\r\n") == std::string::npos;
}

// A subjects text that puts the book on no shelf.
bool noShelves(const std::optional<std::string>& subjects) {
    if (blank(subjects)) return true;
    std::string compact;
    for (const char c : *subjects) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    }
    // Whitespace was removed first, so "[ ]" is recognised as an empty list just like "[]".
    return compact == "[]" || compact == "null";
}

// Fills gaps in the held values and remembers whether it filled one. A held value wins: with an
// empty author and 300 pages held, an import with an author and 320 pages adds the author and
// leaves 300.
class Completion final {
public:
    void text(std::optional<std::string>& have, const std::optional<std::string>& given) {
        if (blank(have) && !blank(given)) {
            have = given;
            _changed = true;
        }
    }
    void number(std::optional<int32_t>& have, const std::optional<int32_t>& given) {
        // Only a missing number is filled; a held 0 is a value and stays.
        if (!have && given) {
            have = given;
            _changed = true;
        }
    }
    void shelves(std::optional<std::string>& have, const std::optional<std::string>& given) {
        // The list is taken over whole or not at all: a book already on one shelf does not gain
        // the import's other shelves.
        if (noShelves(have) && !noShelves(given)) {
            have = given;
            _changed = true;
        }
    }
    bool changed() const { return _changed; }

private:
    bool _changed = false;
};

void addNote(DbSession& session, const std::string& bookId, const std::string& content, const std::string& now) {
    Statement st(session,
                 "INSERT INTO book_notes (book_id, content, page, created_at, updated_at) VALUES (?1, ?2, NULL, ?3, ?3)",
                 Statement::Cached{});
    // The third parameter serves both timestamps, so a new note has equal creation and update
    // times.
    st.bindText(1, bookId).bindText(2, content).bindText(3, now).run();
}

bool hasNote(DbSession& session, const std::string& bookId, const std::string& content) {
    // Compares without surrounding spaces, so importing the same file again does not repeat the
    // note.
    Statement st(session, "SELECT 1 FROM book_notes WHERE book_id = ?1 AND trim(content) = trim(?2) LIMIT 1");
    return st.bindText(1, bookId).bindText(2, content).step();
}

}  // namespace

ImportedBookOutcome storeImportedBook(DbSession& session, const corewire::CoreBook& book,
                                      const std::optional<std::string>& note, const std::function<std::string()>& now) {
    const std::optional<std::string> noteText = blank(note) ? std::nullopt : note;
    const std::string isbn = book.isbn ? normalizeIsbn(*book.isbn) : std::string();
    std::optional<std::string> heldId;
    corewire::CoreBook held;
    // A book without an ISBN is not compared with the library and is added each time it is
    // imported.
    if (!isbn.empty()) {
        // When several rows share the ISBN, the one with the lowest rowid is completed. The column
        // order here must match the indexes read below.
        Statement find(session,
                       "SELECT id, author, publisher, publication_year, summary, page_count, subjects, reading_status,"
                       " user_rating, started_reading_at, finished_reading_at FROM books WHERE isbn_norm = ?1"
                       " ORDER BY rowid LIMIT 1",
                       Statement::Cached{});
        if (find.bindText(1, isbn).step()) {
            heldId = find.columnText(0);
            held.author = find.columnOptText(1);
            held.publisher = find.columnOptText(2);
            held.publicationYear = find.columnOptInt(3);
            held.summary = find.columnOptText(4);
            held.pageCount = find.columnOptInt(5);
            held.subjects = find.columnOptText(6);
            held.readingStatus = find.columnOptText(7);
            held.userRating = find.columnOptInt(8);
            held.startedReadingAt = find.columnOptText(9);
            held.finishedReadingAt = find.columnOptText(10);
        }
    }
    // Taken once, so a completed row and its new note carry the same time.
    const std::string stamp = now();
    if (!heldId) {
        const std::string id = BooksStore(session, now).add(book);
        if (noteText) addNote(session, id, *noteText, stamp);
        return ImportedBookOutcome::added;
    }

    Completion fill;
    // Title and ISBN are not among the completed fields; the held row keeps its own.
    fill.text(held.author, book.author);
    fill.text(held.publisher, book.publisher);
    fill.number(held.publicationYear, book.publicationYear);
    fill.text(held.summary, book.summary);
    fill.number(held.pageCount, book.pageCount);
    fill.shelves(held.subjects, book.subjects);
    fill.text(held.readingStatus, book.readingStatus);
    fill.number(held.userRating, book.userRating);
    fill.text(held.startedReadingAt, book.startedReadingAt);
    fill.text(held.finishedReadingAt, book.finishedReadingAt);
    bool completed = fill.changed();
    // Skipped when no gap was filled, which leaves updated_at as it was. Otherwise all ten fields
    // are written, the untouched ones with the values just read.
    if (completed) {
        Statement st(session,
                     "UPDATE books SET author = ?2, publisher = ?3, publication_year = ?4, summary = ?5, page_count = ?6,"
                     " subjects = ?7, reading_status = ?8, user_rating = ?9, started_reading_at = ?10,"
                     " finished_reading_at = ?11, updated_at = ?12 WHERE id = ?1");
        st.bindText(1, *heldId)
            .bindOptText(2, held.author)
            .bindOptText(3, held.publisher)
            .bindOptInt(4, held.publicationYear)
            .bindOptText(5, held.summary)
            .bindOptInt(6, held.pageCount)
            .bindOptText(7, held.subjects)
            .bindOptText(8, held.readingStatus)
            .bindOptInt(9, held.userRating)
            .bindOptText(10, held.startedReadingAt)
            .bindOptText(11, held.finishedReadingAt)
            .bindText(12, stamp)
            .run();
    }
    // Independent of the fields: a new note alone makes the outcome "completed", though the book's
    // row is not written.
    if (noteText && !hasNote(session, *heldId, *noteText)) {
        addNote(session, *heldId, *noteText, stamp);
        completed = true;
    }
    return completed ? ImportedBookOutcome::completed : ImportedBookOutcome::unchanged;
}

}  // namespace core
