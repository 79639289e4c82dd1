/*
 * Manages collections and the books in them through SQL on the caller's session. Methods that need
 * an existing collection either call get() first, which throws for an unknown id, or check
 * changes() right after their own statement. The source column tells the kinds apart: 'manual',
 * 'series' and 'favorites', and the favourites methods find their collection by it and then reuse
 * the ordinary member methods. No method opens a transaction, so those that run several statements
 * are all-or-nothing only inside one held by the caller.
 */
#include "collections_store.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "books_store.h"
#include "core/text/plain_text.h"
#include "database.h"

namespace core {

namespace {

// query() reads these columns by position, so a change of order here must be made there too. The
// counts are subqueries, not joins, so a collection without books still gives a row, with 0 and 0;
// the second count takes owned books only.
constexpr const char* kCollectionSelect =
    "SELECT c.id, c.name, c.description, c.source,"
    " (SELECT count(*) FROM collection_books m WHERE m.collection_id = c.id),"
    " (SELECT count(*) FROM collection_books m JOIN books b ON b.id = m.book_id"
    "   WHERE m.collection_id = c.id AND b.owned <> 0),"
    " c.created_at, c.updated_at FROM collections c ";

std::runtime_error collectionNotFound(const std::string& id) {
    return std::runtime_error("Collection not found: " + id);
}

}  // namespace

CollectionsStore::CollectionsStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

// `where` is pasted into the SQL and must be fixed text from this class; the variable part goes
// through ?1. With an empty bindValue nothing is bound: list() has no parameter, and for an empty
// id ?1 stays NULL, which equals nothing, so get("") ends in "Collection not found".
std::vector<corewire::CoreCollection> CollectionsStore::query(const std::string& where, const std::string& bindValue) {
    Statement st(_session, std::string(kCollectionSelect) + where + " ORDER BY c.name COLLATE NOCASE, c.created_at");
    if (!bindValue.empty()) st.bindText(1, bindValue);
    std::vector<corewire::CoreCollection> out;
    while (st.step())
        out.push_back({st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnText(3), st.columnInt64(4),
                       st.columnInt64(5), st.columnText(6), st.columnText(7)});
    return out;
}

std::vector<corewire::CoreCollection> CollectionsStore::list() { return query("", ""); }

corewire::CoreCollection CollectionsStore::get(const std::string& id) {
    auto found = query("WHERE c.id = ?1", id);
    if (found.empty()) throw collectionNotFound(id);
    return found.front();
}

void CollectionsStore::requireBook(const std::string& bookId) {
    Statement st(_session, "SELECT 1 FROM books WHERE id = ?1");
    if (!st.bindText(1, bookId).step()) throw std::runtime_error("Book not found: " + bookId);
}

corewire::CoreCollection CollectionsStore::create(const std::string& name, const std::optional<std::string>& description) {
    const std::string id = newUuid();
    const std::string now = _now();
    Statement st(_session,
                 "INSERT INTO collections (id, name, description, source, created_at, updated_at)"
                 " VALUES (?1, ?2, ?3, 'manual', ?4, ?4)");
    st.bindText(1, id).bindText(2, name).bindOptText(3, description).bindText(4, now).run();
    return get(id);
}

void CollectionsStore::rename(const std::string& id, const std::string& name) {
    Statement st(_session, "UPDATE collections SET name = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindText(1, id).bindText(2, name).bindText(3, _now()).run();
    // SQLite counts the rows an UPDATE matched, even when the new name equals the old one, so 0
    // means that the id is unknown.
    if (_session.changes() == 0) throw collectionNotFound(id);
}

void CollectionsStore::remove(const std::string& id) {
    Statement st(_session, "DELETE FROM collections WHERE id = ?1");
    st.bindText(1, id).run();
    if (_session.changes() == 0) throw collectionNotFound(id);
}

namespace {
// Members of ?1 that no other collection holds: what a deletion with books removes.
constexpr const char* kLoneMembers =
    "SELECT m.book_id FROM collection_books m WHERE m.collection_id = ?1 AND NOT EXISTS"
    " (SELECT 1 FROM collection_books o WHERE o.book_id = m.book_id AND o.collection_id <> ?1)";
}  // namespace

// A book held by this collection alone is deleted with it; one that is also in another collection
// stays. The returned ids are those of the deleted books.
std::vector<std::string> CollectionsStore::removeWithBooks(const std::string& id) {
    get(id);
    // The ids are collected before remove(), while the membership rows that kLoneMembers asks for
    // are still there. The inner block ends the SELECT before anything is deleted.
    std::vector<std::string> ids;
    {
        Statement st(_session, kLoneMembers);
        st.bindText(1, id);
        while (st.step()) ids.push_back(st.columnText(0));
    }
    remove(id);
    Statement del(_session, "DELETE FROM books WHERE id = ?1");
    for (const std::string& b : ids) {
        // A statement that has run must be reset before SQLite accepts new bindings.
        del.reset();
        del.bindText(1, b).run();
    }
    return ids;
}

// Uses the same kLoneMembers query as removeWithBooks(), so both agree as long as no membership
// changes in between. With 10 members, 4 of them in no other collection, the result is {10, 4, 6}.
corewire::CoreCollectionDeletionPreview CollectionsStore::deletionPreview(const std::string& id) {
    const corewire::CoreCollection c = get(id);
    Statement st(_session, std::string("SELECT count(*) FROM (") + kLoneMembers + ")");
    // A bare count(*) gives exactly one row, so the result of step() needs no check.
    st.bindText(1, id).step();
    const int64_t toDelete = st.columnInt64(0);
    return {c.totalBooks, toDelete, c.totalBooks - toDelete};
}

std::vector<corewire::CoreCollectionBook> CollectionsStore::books(const std::string& id) {
    get(id);
    // "volume_number IS NULL" is 0 for numbered books and 1 for the others, which puts the
    // numbered ones first: volumes 2, none, 1 come out as 1, 2, none. The rowid settles equal
    // volumes and orders the unnumbered books.
    Statement st(_session,
                 "SELECT b.id, b.title, b.isbn, b.author, b.cover_url, b.publisher, b.publication_year,"
                 " m.added_at, b.owned, b.reading_status, m.volume_number"
                 " FROM collection_books m JOIN books b ON b.id = m.book_id WHERE m.collection_id = ?1"
                 " ORDER BY m.volume_number IS NULL, m.volume_number, m.rowid");
    st.bindText(1, id);
    std::vector<corewire::CoreCollectionBook> out;
    while (st.step())
        out.push_back({st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnOptText(3),
                       st.columnOptText(4), st.columnOptText(5), st.columnOptInt(6), st.columnText(7),
                       st.columnBool(8), std::nullopt, st.columnOptText(9), st.columnOptInt(10)});
    return out;
}

// The rows come sorted by collection, so a change of id marks the start of the next group and
// resets the count. With a limit of 2, a collection with five covers gives its first two, and the
// other three rows are stepped over. A limit of 0 or less gives an empty result, and a collection
// without covers has no pair at all.
std::vector<std::pair<std::string, std::string>> CollectionsStore::firstCovers(int limit) {
    // One pass over the members, in each collection's order of books(); no check per collection.
    Statement st(_session,
                 "SELECT m.collection_id, b.cover_url FROM collection_books m JOIN books b ON b.id = m.book_id"
                 " WHERE b.cover_url IS NOT NULL AND b.cover_url <> ''"
                 " ORDER BY m.collection_id, m.volume_number IS NULL, m.volume_number, m.rowid");
    std::vector<std::pair<std::string, std::string>> out;
    std::string current;
    int taken = 0;
    while (st.step()) {
        std::string id = st.columnText(0);
        if (id != current) {
            current = id;
            taken = 0;
        }
        if (taken >= limit) continue;
        ++taken;
        out.emplace_back(std::move(id), st.columnText(1));
    }
    return out;
}

bool CollectionsStore::addBook(const std::string& id, const std::string& bookId) {
    get(id);
    // Checked beforehand so that an unknown book gives a clear message: OR IGNORE skips duplicates
    // but does not suppress a foreign key error.
    requireBook(bookId);
    Statement st(_session,
                 "INSERT OR IGNORE INTO collection_books (collection_id, book_id, added_at) VALUES (?1, ?2, ?3)");
    st.bindText(1, id).bindText(2, bookId).bindText(3, _now()).run();
    // An ignored insert changes 0 rows, so a book already present gives false and keeps its
    // added_at and volume number.
    return _session.changes() > 0;
}

// An unknown collection throws, but a book that is unknown or not a member just gives false;
// toggleFavorite() relies on that.
bool CollectionsStore::removeBook(const std::string& id, const std::string& bookId) {
    get(id);
    Statement st(_session, "DELETE FROM collection_books WHERE collection_id = ?1 AND book_id = ?2");
    st.bindText(1, id).bindText(2, bookId).run();
    return _session.changes() > 0;
}

// An empty `volume` clears the number, which moves the book behind the numbered ones in books(). A
// book outside the collection is an error here, not a silent no-op.
void CollectionsStore::setVolumeNumber(const std::string& id, const std::string& bookId,
                                       const std::optional<int32_t>& volume) {
    Statement st(_session, "UPDATE collection_books SET volume_number = ?3 WHERE collection_id = ?1 AND book_id = ?2");
    st.bindText(1, id).bindText(2, bookId).bindOptInt(3, volume).run();
    if (_session.changes() == 0) throw std::runtime_error("Book " + bookId + " is not in collection " + id);
}

// Marking saves the present source in prev_source and unmarking brings it back, or 'manual' when
// none was saved.
void CollectionsStore::markAsSeries(const std::string& id, bool isSeries) {
    const corewire::CoreCollection c = get(id);
    // Without this return, marking a series twice would save 'series' as its own previous source,
    // and unmarking could no longer restore the real one.
    if (isSeries == (c.source == "series")) return;
    if (isSeries) {
        // SQL evaluates the right-hand sides on the old row, so prev_source receives the source
        // from before this update.
        Statement st(_session,
                     "UPDATE collections SET prev_source = source, source = 'series', updated_at = ?2 WHERE id = ?1");
        st.bindText(1, id).bindText(2, _now()).run();
    } else {
        Statement st(_session,
                     "UPDATE collections SET source = COALESCE(prev_source, 'manual'), prev_source = NULL,"
                     " updated_at = ?2 WHERE id = ?1");
        st.bindText(1, id).bindText(2, _now()).run();
    }
}

std::vector<corewire::CoreCollection> CollectionsStore::bookCollections(const std::string& bookId) {
    return query("WHERE c.id IN (SELECT collection_id FROM collection_books WHERE book_id = ?1)", bookId);
}

// Makes `ids` the exact set of collections holding the book. From A and B to the list B, C: C is
// added, B is left as it is with its volume number and date, and A is removed. An empty list takes
// the book out of all collections, the favourites included.
void CollectionsStore::setBookCollections(const std::string& bookId, const std::vector<std::string>& ids) {
    requireBook(bookId);
    // Adding comes first, so an unknown collection id throws before any membership is removed.
    for (const std::string& id : ids) addBook(id, bookId);
    std::vector<std::string> current;
    {
        Statement st(_session, "SELECT collection_id FROM collection_books WHERE book_id = ?1");
        st.bindText(1, bookId);
        while (st.step()) current.push_back(st.columnText(0));
    }
    Statement del(_session, "DELETE FROM collection_books WHERE collection_id = ?1 AND book_id = ?2");
    for (const std::string& c : current) {
        if (std::find(ids.begin(), ids.end(), c) != ids.end()) continue;
        del.reset();
        del.bindText(1, c).bindText(2, bookId).run();
    }
}

std::optional<std::string> CollectionsStore::favoritesId() {
    // Should several collections carry this source, the oldest is taken, with the id breaking
    // ties, so the choice stays the same between calls.
    Statement st(_session, "SELECT id FROM collections WHERE source = 'favorites' ORDER BY created_at, id LIMIT 1");
    if (!st.step()) return std::nullopt;
    return st.columnText(0);
}

std::string CollectionsStore::ensureFavorites() {
    if (auto id = favoritesId()) return *id;
    const std::string id = newUuid();
    const std::string now = _now();
    // create() writes the source 'manual', so the favourites need an insert of their own.
    Statement st(_session,
                 "INSERT INTO collections (id, name, description, source, created_at, updated_at)"
                 " VALUES (?1, 'Favorites', NULL, 'favorites', ?2, ?2)");
    st.bindText(1, id).bindText(2, now).run();
    return id;
}

// Returns the new state: true when the book is now a favourite. The removal doubles as the test
// for membership; when it removes nothing, the book is added, and addBook() throws if the book
// does not exist.
bool CollectionsStore::toggleFavorite(const std::string& bookId) {
    const std::string fav = ensureFavorites();
    if (removeBook(fav, bookId)) return false;
    addBook(fav, bookId);
    return true;
}

std::vector<std::string> CollectionsStore::favoriteIds() {
    std::vector<std::string> out;
    const auto fav = favoritesId();
    // Reading does not create the collection; without one there are simply no favourites.
    if (!fav) return out;
    Statement st(_session, "SELECT book_id FROM collection_books WHERE collection_id = ?1 ORDER BY rowid");
    st.bindText(1, *fav);
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

bool CollectionsStore::seedFavorites() {
    if (favoritesId()) return false;
    ensureFavorites();
    return true;
}

// Proposes a collection whose lowered name contains one of the words, so "My Favorites 2" matches
// as well. list() sorts by name, so the first match in that order wins; the present favourites are
// skipped.
std::optional<corewire::CoreCollection> CollectionsStore::adoptionCandidate() {
    static const char* const kWords[] = {"favorites", "favourites", "favoris", "favoritos", "preferiti", "favoriten"};
    for (const corewire::CoreCollection& c : list()) {
        if (c.source == "favorites") continue;
        const std::string name = lowered(c.name);
        for (const char* w : kWords)
            if (name.find(w) != std::string::npos) return c;
    }
    return std::nullopt;
}

void CollectionsStore::adopt(const std::string& id) {
    const corewire::CoreCollection target = get(id);
    if (target.source == "favorites") return;
    if (auto old = favoritesId()) {
        // The old favourites' books move over before remove() drops that collection. A book in
        // both keeps the target's own row, with its volume number and date.
        Statement merge(_session,
                        "INSERT OR IGNORE INTO collection_books (collection_id, book_id, volume_number, added_at)"
                        " SELECT ?2, book_id, volume_number, added_at FROM collection_books WHERE collection_id = ?1");
        merge.bindText(1, *old).bindText(2, id).run();
        remove(*old);
    }
    // Runs after the old favourites are gone, so that two collections do not hold this source at
    // once. prev_source is cleared because it belongs to a collection marked as a series.
    Statement st(_session, "UPDATE collections SET source = 'favorites', prev_source = NULL, updated_at = ?2 WHERE id = ?1");
    st.bindText(1, id).bindText(2, _now()).run();
}

}  // namespace core
