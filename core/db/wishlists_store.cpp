/*
 * Answers who owns what this library wants, and who wants what it may offer, by joining books and
 * peer_books on the normalized ISBN. Wanted books are recognised by the shared kWanted condition,
 * which expects the books table under the alias b. Methods that take ISBNs normalize them for the
 * lookup and skip those that normalize to nothing. removeBook() and notifyImport() are the
 * writers: one clears a wish, the other turns a count of holdings into a notification.
 */
#include "wishlists_store.h"

#include <set>
#include <stdexcept>

#include "books_store.h"
#include "database.h"
#include "notification_writer.h"

namespace core {

using corewire::CoreWishlistProvider;
using corewire::CoreWishlistSeeker;

namespace {

// A book this library wants: flagged on its wishlist, in the reading status of a wish (what the
// application sets when a book is added to the wishlist), or wished by a household reader.
constexpr const char* kWanted =
    "(b.wanted = 1 OR b.reading_status = 'wanting' OR EXISTS (SELECT 1 FROM reader_wishes w WHERE w.book_id = b.id))";

// Only a peer whose connection went through can be asked directly (or offered a loan).
constexpr const char* kProviderColumns =
    "p.library_uuid, p.id, p.hub_node_id, p.name, CASE WHEN p.status <> 'pending' THEN p.url END,"
    " sum(pb.available_copies)";

// Expects kProviderColumns from column 1 on; column 0 belongs to the caller, which passes the ISBN
// separately.
CoreWishlistProvider readProvider(Statement& st, std::string isbn) {
    CoreWishlistProvider p;
    p.isbn = std::move(isbn);
    p.peerLibraryUuid = st.columnOptText(1);
    p.peerId = st.columnInt(2);
    p.hubNodeId = st.columnOptText(3);
    p.name = st.columnText(4);
    p.peerUrl = st.columnOptText(5);
    // The sum is NULL when no grouped row states its copies; the field then stays unset, which
    // differs from a known 0.
    if (!st.isNull(6)) p.availableCopies = static_cast<int32_t>(st.columnInt64(6));
    return p;
}

}  // namespace

WishlistsStore::WishlistsStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<CoreWishlistProvider> WishlistsStore::providers() {
    // Grouping by peer folds several catalogue rows of one ISBN into one element with summed
    // copies. Grouping by b.isbn keeps each spelling stored in this library as an answer of its
    // own.
    Statement st(_session, std::string("SELECT b.isbn, ") + kProviderColumns +
                               " FROM books b JOIN peer_books pb ON pb.isbn_norm = b.isbn_norm AND pb.owned = 1"
                               " JOIN peers p ON p.id = pb.peer_id"
                               " WHERE COALESCE(b.isbn_norm, '') <> '' AND " + kWanted +
                               " GROUP BY b.isbn, p.id ORDER BY b.isbn, lower(p.name), p.id");
    std::vector<CoreWishlistProvider> out;
    while (st.step()) out.push_back(readProvider(st, st.columnText(0)));
    return out;
}

std::vector<CoreWishlistProvider> WishlistsStore::providersOf(const std::vector<std::string>& isbns) {
    // The NULL fills column 0 so that readProvider() finds the other columns in their usual
    // places.
    Statement st(_session, std::string("SELECT NULL, ") + kProviderColumns +
                               " FROM peer_books pb JOIN peers p ON p.id = pb.peer_id"
                               " WHERE pb.isbn_norm = ?1 AND pb.owned = 1 GROUP BY p.id ORDER BY lower(p.name), p.id");
    std::vector<CoreWishlistProvider> out;
    // Answers follow the order of the request, and an ISBN given twice is answered twice.
    for (const std::string& isbn : isbns) {
        const std::string norm = normalizeIsbn(isbn);
        if (norm.empty()) continue;
        st.reset();
        st.bindText(1, norm);
        while (st.step()) out.push_back(readProvider(st, isbn));
    }
    return out;
}

std::vector<CoreWishlistProvider> WishlistsStore::ownersOf(const std::vector<std::string>& isbns) {
    // There is no grouping here, so copies are reported per catalogue row rather than summed. The
    // URL is passed on whatever the peer's status, and rows also marked as wanted are left out.
    Statement st(_session,
                 "SELECT p.library_uuid, p.id, p.hub_node_id, p.name, p.url, pb.available_copies "
                 "FROM peer_books pb JOIN peers p ON p.id = pb.peer_id "
                 "WHERE pb.isbn_norm = ?1 AND pb.owned <> 0 AND pb.wanted = 0 ORDER BY p.name, p.id");
    std::vector<CoreWishlistProvider> out;
    for (const auto& isbn : isbns) {
        const std::string norm = normalizeIsbn(isbn);
        if (norm.empty()) continue;
        st.reset();
        st.bindText(1, norm);
        while (st.step()) {
            CoreWishlistProvider p;
            p.isbn = isbn;
            p.peerLibraryUuid = st.columnOptText(0);
            p.peerId = st.columnInt(1);
            p.hubNodeId = st.columnOptText(2);
            p.name = st.columnText(3);
            p.peerUrl = st.columnOptText(4);
            p.availableCopies = st.columnOptInt(5);
            out.push_back(std::move(p));
        }
    }
    return out;
}

std::vector<CoreWishlistSeeker> WishlistsStore::seekers(const std::string& isbn) {
    const std::string norm = normalizeIsbn(isbn);
    if (norm.empty()) return {};
    // The first column is the id handed out, 0 for a pending peer; the last is the real id, which
    // the query for mutual titles needs in either case.
    Statement st(_session,
                 "SELECT CASE WHEN p.status <> 'pending' THEN p.id ELSE 0 END, p.hub_node_id, p.name, p.library_uuid,"
                 " p.id FROM peers p WHERE EXISTS (SELECT 1 FROM peer_books pb WHERE pb.peer_id = p.id"
                 " AND pb.wanted = 1 AND pb.isbn_norm = ?1) ORDER BY lower(p.name), p.id");
    st.bindText(1, norm);
    // Prepared once and run again for each seeker; DISTINCT folds a title that several editions or
    // catalogue rows share.
    Statement mutual(_session, std::string("SELECT DISTINCT pb.title FROM peer_books pb JOIN books b"
                                           " ON b.isbn_norm = pb.isbn_norm WHERE pb.peer_id = ?1 AND pb.owned = 1"
                                           " AND ") + kWanted + " ORDER BY pb.title");
    std::vector<CoreWishlistSeeker> out;
    while (st.step()) {
        CoreWishlistSeeker s;
        s.isbn = isbn;
        s.peerId = st.columnInt(0);
        s.secondaryKey = st.columnOptText(1);
        s.name = st.columnText(2);
        s.primaryKey = st.columnOptText(3);
        // Without the reset the statement would still stand at the end of the previous peer's
        // titles.
        mutual.reset();
        mutual.bindInt64(1, st.columnInt64(4));
        std::vector<std::string> titles;
        while (mutual.step()) titles.push_back(mutual.columnText(0));
        s.mutualTitles = std::make_shared<const std::vector<std::string>>(std::move(titles));
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> WishlistsStore::sharedWishes() {
    // Books without a normalized ISBN are left out, as peers are matched by ISBN alone.
    Statement st(_session, std::string("SELECT b.isbn, b.title FROM books b WHERE b.owned = 0 AND b.private = 0"
                                       " AND COALESCE(b.isbn_norm, '') <> '' AND ") + kWanted + " ORDER BY b.isbn_norm");
    std::vector<std::pair<std::string, std::string>> out;
    while (st.step()) out.emplace_back(st.columnText(0), st.columnText(1));
    return out;
}

corewire::CoreBook WishlistsStore::removeBook(const std::string& bookId) {
    Statement st(_session, "UPDATE books SET wanted = 0, updated_at = ?2 WHERE id = ?1");
    st.bindText(1, bookId).bindText(2, _now()).run();
    // changes() reports on the latest write, so it has to be read before the DELETE below.
    // Throwing here also leaves the wishes untouched.
    if (_session.changes() == 0) throw std::runtime_error("Book not found: " + bookId);
    Statement wishes(_session, "DELETE FROM reader_wishes WHERE book_id = ?1");
    wishes.bindText(1, bookId).run();
    // Read back through the same session, so the returned book shows the update just made.
    return BooksStore(_session, _now).get(bookId);
}

int32_t WishlistsStore::notifyImport(const std::string& collectionId, const std::string& collectionName,
                                     const std::vector<std::string>& isbns) {
    // A set of normalized forms, so two spellings of one ISBN in the import count once.
    std::set<std::string> norms;
    for (const std::string& isbn : isbns) {
        std::string norm = normalizeIsbn(isbn);
        if (!norm.empty()) norms.insert(std::move(norm));
    }
    Statement holders(_session, "SELECT count(DISTINCT peer_id) FROM peer_books WHERE isbn_norm = ?1 AND owned = 1");
    int32_t matches = 0;
    for (const std::string& norm : norms) {
        holders.reset();
        holders.bindText(1, norm);
        // An aggregate without GROUP BY yields exactly one row, so the result of step() needs no
        // check.
        holders.step();
        // Adds up holdings, not distinct peers: two peers with one ISBN and one of them with
        // another make 3.
        matches += holders.columnInt(0);
    }
    if (matches == 0) return 0;
    NotificationDraft n;
    n.eventType = "wishlist_match";
    n.category = "discoveries";
    n.title = collectionName;
    // The body carries the bare number and the title the collection's name, with no sentence
    // around them.
    n.body = std::to_string(matches);
    n.sourceKind = "import";
    n.sourceRef = collectionId;
    raiseNotification(_session, n, _now());
    return matches;
}

}  // namespace core
