/*
 * Keeps the readers of this library, remembers which one is current, and imports a reader's
 * readings from a JSON catalogue. The current reader is only an id in the meta values, looked up
 * again in the readers table on each use. Names pass through checkedName before create or rename
 * writes them. importReadings needs a current reader, matches each entry to a stored book or
 * creates one through BooksStore, and then writes one reading per reader and book. It begins no
 * transaction itself, so an exception part-way leaves undoing the earlier entries to the caller.
 */
#include "readers_store.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "books_store.h"
#include "core/text/plain_text.h"
#include "database.h"
#include "meta_values.h"
#include "corewire/bounded_json.h"

namespace core {

using corewire::CoreReader;
using nlohmann::json;

namespace {

constexpr const char* kMetaCurrent = "current_reader_id";

// An absent key, a value that is not text and a blank text all give nullopt, so callers have one
// case to handle.
std::optional<std::string> trimmedText(const json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    std::string v = trimmed(it->get<std::string>());
    if (v.empty()) return std::nullopt;
    return v;
}

// Fractions are cut off, not rounded: 7.9 gives 7. Numbers outside 0 to 10 and ratings written as
// text are dropped, and the rest of the entry is still imported.
std::optional<int32_t> rating(const json& o) {
    const auto it = o.find("user_rating");
    if (it == o.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (v < 0 || v > 10) return std::nullopt;
    return static_cast<int32_t>(v);
}

}  // namespace

ReadersStore::ReadersStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<CoreReader> ReadersStore::list() {
    // rowid settles the order of readers created at the same time.
    Statement st(_session, "SELECT id, name FROM readers ORDER BY created_at, rowid");
    std::vector<CoreReader> out;
    while (st.step()) out.push_back({st.columnText(0), st.columnText(1)});
    return out;
}

std::optional<CoreReader> ReadersStore::find(const std::string& id) {
    Statement st(_session, "SELECT id, name FROM readers WHERE id = ?1");
    st.bindText(1, id);
    if (!st.step()) return std::nullopt;
    return CoreReader{st.columnText(0), st.columnText(1)};
}

// Gives nullopt when no id is stored, and also when the stored id no longer names a reader.
std::optional<CoreReader> ReadersStore::current() {
    const auto id = meta::read(_session, kMetaCurrent);
    if (!id || id->empty()) return std::nullopt;
    return find(*id);
}

void ReadersStore::setCurrent(const std::string& id) {
    if (!find(id)) throw std::runtime_error("Reader not found: " + id);
    meta::write(_session, kMetaCurrent, id);
}

void ReadersStore::clearCurrent() { meta::write(_session, kMetaCurrent, ""); }

// Returns the trimmed name, which is the one to store. The comparison ignores case, and `exceptId`
// leaves out the reader being renamed, so "anna" may become "Anna".
std::string ReadersStore::checkedName(const std::string& name, const std::optional<std::string>& exceptId) {
    const std::string clean = trimmed(name);
    if (clean.empty()) throw std::runtime_error("A reader's name must not be empty");
    Statement st(_session, "SELECT 1 FROM readers WHERE lower(name) = lower(?1) AND id <> ?2");
    st.bindText(1, clean).bindText(2, exceptId.value_or(""));
    if (st.step()) throw std::runtime_error("A reader named " + clean + " already exists");
    return clean;
}

CoreReader ReadersStore::create(const std::string& name) {
    // checkedName throws on a blank or taken name before anything is written.
    CoreReader r{newUuid(), checkedName(name, std::nullopt)};
    Statement st(_session, "INSERT INTO readers (id, name, created_at) VALUES (?1, ?2, ?3)");
    st.bindText(1, r.id).bindText(2, r.name).bindText(3, _now());
    st.run();
    return r;
}

void ReadersStore::rename(const std::string& id, const std::string& name) {
    if (!find(id)) throw std::runtime_error("Reader not found: " + id);
    const std::string clean = checkedName(name, id);
    Statement st(_session, "UPDATE readers SET name = ?2 WHERE id = ?1");
    st.bindText(1, id).bindText(2, clean);
    st.run();
}

void ReadersStore::remove(const std::string& id) {
    if (!find(id)) throw std::runtime_error("Reader not found: " + id);
    // Wishes and readings go with the reader (foreign keys); the books stay.
    Statement st(_session, "DELETE FROM readers WHERE id = ?1");
    st.bindText(1, id);
    st.run();
    // Done after the delete, so that the setting does not go on naming a reader who is gone. An
    // absent setting equals no id and is left alone.
    if (meta::read(_session, kMetaCurrent) == id) clearCurrent();
}

// All the checks that refuse the file as a whole come before the first write. After them, each
// entry ends in exactly one of the counts skipped, ambiguous, matched or created.
corewire::CoreReadingImportReport ReadersStore::importReadings(const std::string& catalogueJson) {
    const auto reader = current();
    if (!reader) throw std::runtime_error("Choose a reader before importing readings");
    std::string refusal;
    const json doc = corewire::parseBoundedJson(catalogueJson, &refusal);
    if (!refusal.empty()) throw std::runtime_error("The catalogue file is refused: " + refusal);
    if (doc.is_discarded()) throw std::runtime_error("The catalogue file is not valid JSON");
    // Points into `doc`, which must live as long as the loop. The list is either the document
    // itself or its "books" member.
    const json* entries = nullptr;
    if (doc.is_array()) {
        entries = &doc;
    } else if (doc.is_object() && doc.contains("books") && doc["books"].is_array()) {
        entries = &doc["books"];
    } else {
        throw std::runtime_error("The catalogue file holds no list of books");
    }

    corewire::CoreReadingImportReport report;
    const std::string now = _now();
    BooksStore books(_session, _now);
    for (const json& e : *entries) {
        if (!e.is_object()) {
            ++report.skipped;
            continue;
        }
        const auto isbn = trimmedText(e, "isbn");
        const auto title = trimmedText(e, "title");
        const auto author = trimmedText(e, "author");
        std::vector<std::string> found;
        // The ISBN is tried first, in normalized form. If it finds several books the entry is
        // ambiguous, and the title is not used to choose between them.
        if (isbn && !normalizeIsbn(*isbn).empty()) {
            Statement st(_session, "SELECT id FROM books WHERE isbn_norm = ?1");
            st.bindText(1, normalizeIsbn(*isbn));
            while (st.step()) found.push_back(st.columnText(0));
        }
        // Reached only when the ISBN is missing or found nothing. Without an author in the entry
        // the title alone decides; with one, a stored book that has no author does not match.
        if (found.empty() && title) {
            Statement st(_session,
                         "SELECT id FROM books WHERE lower(trim(title)) = lower(?1)"
                         " AND (?2 IS NULL OR lower(trim(COALESCE(author, ''))) = lower(?2))");
            st.bindText(1, *title).bindOptText(2, author);
            while (st.step()) found.push_back(st.columnText(0));
        }
        std::string bookId;
        // With several candidates nothing is written, since the reading could land on the wrong
        // book; the title, or else the ISBN, is reported for the user.
        if (found.size() > 1) {
            ++report.ambiguous;
            report.ambiguousItems.push_back(title.value_or(isbn.value_or("")) + (author ? " — " + *author : ""));
            continue;
        }
        if (found.size() == 1) {
            bookId = found.front();
            ++report.matched;
        } else if (title) {
            corewire::CoreBook book;
            book.title = *title;
            book.author = author;
            book.isbn = isbn;
            // A reading needs a book row to refer to, but having read a book does not mean it is
            // in the library.
            book.owned = false;
            bookId = *books.create(book).id;
            ++report.created;
        } else {
            ++report.skipped;
            continue;
        }
        // A second import replaces the earlier reading instead of merging with it: an entry
        // without a rating or a date clears the one stored before. If two entries match the same
        // book, the later one stays.
        Statement st(_session,
                     "INSERT INTO reader_readings (reader_id, book_id, reading_status, user_rating, started_at,"
                     " finished_at, imported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                     " ON CONFLICT (reader_id, book_id) DO UPDATE SET reading_status = excluded.reading_status,"
                     " user_rating = excluded.user_rating, started_at = excluded.started_at,"
                     " finished_at = excluded.finished_at, imported_at = excluded.imported_at");
        st.bindText(1, reader->id).bindText(2, bookId).bindOptText(3, trimmedText(e, "reading_status"));
        st.bindOptInt(4, rating(e)).bindOptText(5, trimmedText(e, "started_reading_at")).bindOptText(6, trimmedText(e, "finished_reading_at"));
        st.bindText(7, now);
        st.run();
    }
    return report;
}

}  // namespace core
