/*
 * Stores peers, their cached books and wishes, and the single relay configuration row, and reads
 * the log of this library's own changes, all through one session and one clock. Peer rows are read
 * back through readPeer, which relies on the column order of one shared list. An identity enters
 * by upsert or insert, and accept may later merge it into another record. Books come as a full
 * read (clearBooks, addBook, finishFullRead, sharing one time) or as a delta (applyOperations),
 * and both write through upsertBook. Wishes live in the same table as the books, told apart by the
 * wanted column. No method here begins a transaction, so those with several statements are whole
 * only inside the caller's.
 */
#include "peers_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "books_store.h"  // normalizeIsbn
#include "database.h"

namespace core {

using nlohmann::json;

namespace {

// The order is a contract with readPeer, which reads by position: id is 0 and updated_at is 19. A
// new column goes at the end, or every index after it must move too.
constexpr const char* kPeerColumns =
    "id, name, url, library_uuid, status, auto_approve, ed25519_public_key, x25519_public_key, relay_url,"
    " relay_mailbox_id, relay_write_token, relay_write_token_invalid_at, display_name, avatar_config,"
    " delta_cursor, catalog_etag, last_seen, last_synced_at, created_at, updated_at";

// Expects a statement that selected kPeerColumns and stands on a row. Columns read with an Opt
// call may be NULL and become nullopt.
PeerRecord readPeer(const Statement& st) {
    PeerRecord p;
    p.id = st.columnInt64(0);
    p.name = st.columnText(1);
    p.url = st.columnText(2);
    p.libraryUuid = st.columnOptText(3);
    p.status = st.columnText(4);
    p.autoApprove = st.columnBool(5);
    p.ed25519PublicKey = st.columnOptText(6);
    p.x25519PublicKey = st.columnOptText(7);
    p.relayUrl = st.columnOptText(8);
    p.mailboxId = st.columnOptText(9);
    p.relayWriteToken = st.columnOptText(10);
    p.relayWriteTokenInvalidAt = st.columnOptText(11);
    p.displayName = st.columnOptText(12);
    p.avatarConfig = st.columnOptText(13);
    p.deltaCursor = st.columnOptInt64(14);
    p.catalogEtag = st.columnOptText(15);
    p.lastSeen = st.columnOptText(16);
    p.lastSyncedAt = st.columnOptText(17);
    p.createdAt = st.columnText(18);
    p.updatedAt = st.columnText(19);
    return p;
}

// An absent key and a value of another type are treated alike, so a malformed field from a peer
// becomes NULL in the cache instead of an exception.
std::optional<std::string> textOf(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only a JSON integer counts: 1999 is taken, while 1999.0 and "1999" give nullopt.
std::optional<int64_t> intOf(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

// A book id of a peer's map: a text, or a number written as text.
std::optional<std::string> bookIdOf(const json& book) {
    if (!book.is_object()) return std::nullopt;
    // "id" wins over "uuid", but an empty text or a value of another type falls through to the
    // next key. So {"id": 42} gives "42", and {"id": "", "uuid": "a"} gives "a".
    for (const char* key : {"id", "uuid"}) {
        const auto it = book.find(key);
        if (it == book.end()) continue;
        if (it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
        if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    }
    return std::nullopt;
}

}  // namespace

// The session is held by reference and must outlive the store.
PeersStore::PeersStore(DbSession& session, Clock now) : _s(session), _now(std::move(now)) {}

std::vector<PeerRecord> PeersStore::list() {
    Statement st(_s, std::string("SELECT ") + kPeerColumns + " FROM peers ORDER BY id");
    std::vector<PeerRecord> out;
    while (st.step()) out.push_back(readPeer(st));
    return out;
}

std::optional<PeerRecord> PeersStore::find(int64_t id) {
    Statement st(_s, std::string("SELECT ") + kPeerColumns + " FROM peers WHERE id = ?1");
    st.bindInt64(1, id);
    if (!st.step()) return std::nullopt;
    return readPeer(st);
}

// Also the guard at the start of most writes below: an UPDATE or DELETE for an unknown id would
// change no row and report nothing, so the missing peer is made an exception first.
PeerRecord PeersStore::require(int64_t id) {
    auto p = find(id);
    if (!p) throw std::runtime_error("peer not found: " + std::to_string(id));
    return *p;
}

std::optional<PeerRecord> PeersStore::findByUrl(const std::string& url) {
    // Peers reached through the relay only are stored with an empty URL, so an empty search must
    // stop here or it would return one of them.
    if (url.empty()) return std::nullopt;
    std::string trimmed = url;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    Statement st(_s, std::string("SELECT ") + kPeerColumns + " FROM peers WHERE rtrim(url, '/') = ?1 ORDER BY id LIMIT 1");
    st.bindText(1, trimmed);
    if (!st.step()) return std::nullopt;
    return readPeer(st);
}

// For a peer already stored, `status` and `autoApprove` are ignored: a repeated connection request
// neither accepts a peer nor sends an accepted one back to pending.
PeerRecord PeersStore::upsert(const PeerIdentity& in, const std::string& status, bool autoApprove, bool* created) {
    std::optional<PeerRecord> existing;
    // The UUID is tried before the URL, so a library that moved to a new address is still
    // recognised. The URL decides only when the UUID is absent, empty or unknown.
    if (in.libraryUuid && !in.libraryUuid->empty()) {
        Statement st(_s, std::string("SELECT ") + kPeerColumns + " FROM peers WHERE library_uuid = ?1 ORDER BY id LIMIT 1");
        st.bindText(1, *in.libraryUuid);
        if (st.step()) existing = readPeer(st);
    }
    if (!existing) existing = findByUrl(in.url);
    const std::string at = _now();
    if (existing) {
        // COALESCE keeps the stored value where the identity gives none; the name is overwritten
        // in every case. The CASE for relay_write_token_invalid_at has no ELSE, so a newly given
        // token sets the mark to NULL, while without a token the old mark stays with the old
        // token.
        Statement st(_s,
                     "UPDATE peers SET name = ?2, url = CASE WHEN ?3 = '' THEN url ELSE ?3 END,"
                     " library_uuid = COALESCE(?4, library_uuid), ed25519_public_key = COALESCE(?5, ed25519_public_key),"
                     " x25519_public_key = COALESCE(?6, x25519_public_key), relay_url = COALESCE(?7, relay_url),"
                     " relay_mailbox_id = COALESCE(?8, relay_mailbox_id),"
                     " relay_write_token = COALESCE(?9, relay_write_token),"
                     " relay_write_token_invalid_at = CASE WHEN ?9 IS NULL THEN relay_write_token_invalid_at END,"
                     " last_seen = ?10, updated_at = ?10 WHERE id = ?1");
        st.bindInt64(1, existing->id).bindText(2, in.name).bindText(3, in.url).bindOptText(4, in.libraryUuid);
        st.bindOptText(5, in.ed25519PublicKey).bindOptText(6, in.x25519PublicKey).bindOptText(7, in.relayUrl);
        st.bindOptText(8, in.mailboxId).bindOptText(9, in.relayWriteToken).bindText(10, at);
        st.run();
        if (created) *created = false;
        // Read again, because `existing` still holds the values from before the update.
        return require(existing->id);
    }
    PeerRecord record = insert(in, status, autoApprove);
    if (created) *created = true;
    return record;
}

PeerRecord PeersStore::insert(const PeerIdentity& in, const std::string& status, bool autoApprove) {
    // Taken once and bound once as ?11, so last_seen, created_at and updated_at of a new peer are
    // equal.
    const std::string at = _now();
    Statement st(_s,
                 "INSERT INTO peers (name, url, library_uuid, status, auto_approve, ed25519_public_key,"
                 " x25519_public_key, relay_url, relay_mailbox_id, relay_write_token, last_seen, created_at, updated_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, ?11)");
    st.bindText(1, in.name).bindText(2, in.url).bindOptText(3, in.libraryUuid).bindText(4, status);
    st.bindBool(5, autoApprove).bindOptText(6, in.ed25519PublicKey).bindOptText(7, in.x25519PublicKey);
    st.bindOptText(8, in.relayUrl).bindOptText(9, in.mailboxId).bindOptText(10, in.relayWriteToken).bindText(11, at);
    st.run();
    // The row id must be read before any other insert on this session, or it would name a
    // different row.
    return require(_s.lastInsertRowId());
}

// Unlike upsert there is no COALESCE: a key, token or UUID missing from `in` becomes NULL. The
// invalid mark is cleared whether or not a token is given, since it belonged to the token being
// replaced.
void PeersStore::replaceIdentity(int64_t id, const PeerIdentity& in) {
    require(id);
    Statement st(_s,
                 "UPDATE peers SET name = ?2, url = CASE WHEN ?3 = '' THEN url ELSE ?3 END, library_uuid = ?4,"
                 " ed25519_public_key = ?5, x25519_public_key = ?6, relay_url = ?7, relay_mailbox_id = ?8,"
                 " relay_write_token = ?9, relay_write_token_invalid_at = NULL, last_seen = ?10, updated_at = ?10"
                 " WHERE id = ?1");
    st.bindInt64(1, id).bindText(2, in.name).bindText(3, in.url).bindOptText(4, in.libraryUuid);
    st.bindOptText(5, in.ed25519PublicKey).bindOptText(6, in.x25519PublicKey).bindOptText(7, in.relayUrl);
    st.bindOptText(8, in.mailboxId).bindOptText(9, in.relayWriteToken).bindText(10, _now());
    st.run();
}

// The library UUID in `in` is ignored as well as the keys; only the name, the URL and the relay
// fields are read from it. A given token clears the invalid mark, as in upsert.
void PeersStore::updateAddress(int64_t id, const PeerIdentity& in) {
    require(id);
    Statement st(_s,
                 "UPDATE peers SET name = ?2, url = CASE WHEN ?3 = '' THEN url ELSE ?3 END,"
                 " relay_url = COALESCE(?4, relay_url), relay_mailbox_id = COALESCE(?5, relay_mailbox_id),"
                 " relay_write_token = COALESCE(?6, relay_write_token),"
                 " relay_write_token_invalid_at = CASE WHEN ?6 IS NULL THEN relay_write_token_invalid_at END,"
                 " last_seen = ?7, updated_at = ?7 WHERE id = ?1");
    st.bindInt64(1, id).bindText(2, in.name).bindText(3, in.url).bindOptText(4, in.relayUrl);
    st.bindOptText(5, in.mailboxId).bindOptText(6, in.relayWriteToken).bindText(7, _now());
    st.run();
}

std::vector<PeerRecord> PeersStore::withUuid(const std::string& libraryUuid) {
    // The comparison yields 1 or 0 in SQLite, so DESC puts accepted rows first, and id settles the
    // order among the rest.
    Statement st(_s, std::string("SELECT ") + kPeerColumns +
                         " FROM peers WHERE library_uuid = ?1 ORDER BY status = 'accepted' DESC, id");
    st.bindText(1, libraryUuid);
    std::vector<PeerRecord> out;
    while (st.step()) out.push_back(readPeer(st));
    return out;
}

// The id returned can differ from the one passed in, whose row is then gone, so callers must go on
// with the result. Example: 3 is accepted and 7 is pending under the same UUID; accept(7) deletes
// 7, gives its identity to 3 and returns 3.
int64_t PeersStore::accept(int64_t id) {
    const PeerRecord p = require(id);
    std::optional<PeerRecord> held;
    // A peer without a UUID cannot be matched to another record, and one already accepted has
    // nothing to take over; both go straight to setStatus.
    if (p.libraryUuid && p.status != kPeerAccepted) {
        for (PeerRecord& other : withUuid(*p.libraryUuid)) {
            if (other.id != p.id && other.status == kPeerAccepted) {
                held = std::move(other);
                break;
            }
        }
    }
    if (!held) {
        setStatus(id, kPeerAccepted);
        return id;
    }
    // Copied from `p`, which was read before the row is removed. Only these fields move: the
    // display name, avatar, cursor, etag and auto_approve of the held record stay its own.
    PeerIdentity taken{p.name, p.url, p.libraryUuid, p.ed25519PublicKey, p.x25519PublicKey, p.relayUrl, p.mailboxId,
                       p.relayWriteToken};
    remove(p.id);
    // An empty URL in `taken` leaves the held record's URL in place, while the absent optional
    // fields are cleared there.
    replaceIdentity(held->id, taken);
    setStatus(held->id, kPeerAccepted);
    return held->id;
}

void PeersStore::setStatus(int64_t id, const std::string& status) {
    require(id);
    Statement st(_s, "UPDATE peers SET status = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindInt64(1, id).bindText(2, status).bindText(3, _now());
    st.run();
}

std::vector<int64_t> PeersStore::approveAllPending() {
    // The ids are collected and the SELECT is closed before anything is accepted, because accept
    // changes and deletes rows of the very table being read.
    std::vector<int64_t> pending;
    {
        Statement st(_s, "SELECT id FROM peers WHERE status = ?1 ORDER BY id");
        st.bindText(1, kPeerPending);
        while (st.step()) pending.push_back(st.columnInt64(0));
    }
    std::vector<int64_t> ids;
    for (const int64_t id : pending) {
        // accept throws for an unknown id, which would end the whole run, so an id that is no
        // longer stored is passed over.
        if (!find(id)) continue;
        const int64_t accepted = accept(id);
        // Set on the id accept returned, since the pending row itself may have been merged away.
        Statement st(_s, "UPDATE peers SET auto_approve = 1 WHERE id = ?1");
        st.bindInt64(1, accepted).run();
        // Two pending peers can end in one record. With 4 and 6 under one UUID, 4 is accepted
        // first, then 6 is merged into it and accept returns 4 again; the result lists 4 once.
        if (std::find(ids.begin(), ids.end(), accepted) == ids.end()) ids.push_back(accepted);
    }
    return ids;
}

void PeersStore::remove(int64_t id) {
    require(id);
    Statement st(_s, "DELETE FROM peers WHERE id = ?1");
    st.bindInt64(1, id);
    st.run();
}

// The URL is written as given, even when empty, unlike in the identity updates; an absent UUID
// keeps the stored one.
void PeersStore::setUrl(int64_t id, const std::string& url, const std::optional<std::string>& libraryUuid) {
    require(id);
    Statement st(_s, "UPDATE peers SET url = ?2, library_uuid = COALESCE(?3, library_uuid), updated_at = ?4 WHERE id = ?1");
    st.bindInt64(1, id).bindText(2, url).bindOptText(3, libraryUuid).bindText(4, _now());
    st.run();
}

// nullopt clears the display name. The name the peer gave itself is a separate column and is not
// touched.
void PeersStore::setDisplayName(int64_t id, const std::optional<std::string>& name) {
    require(id);
    Statement st(_s, "UPDATE peers SET display_name = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindInt64(1, id).bindOptText(2, name).bindText(3, _now());
    st.run();
}

void PeersStore::setDeltaCursor(int64_t id, int64_t cursor) {
    require(id);
    Statement st(_s, "UPDATE peers SET delta_cursor = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindInt64(1, id).bindInt64(2, cursor).bindText(3, _now());
    st.run();
}

bool PeersStore::setLibraryUuid(int64_t id, const std::string& libraryUuid) {
    const PeerRecord p = require(id);
    // An absent stored UUID differs from any text, so the first one set counts as a change. Equal
    // values return before the UPDATE and leave updated_at alone.
    if (p.libraryUuid == libraryUuid) return false;
    Statement st(_s, "UPDATE peers SET library_uuid = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindInt64(1, id).bindText(2, libraryUuid).bindText(3, _now());
    st.run();
    return true;
}

bool PeersStore::setAvatarConfig(int64_t id, const std::optional<std::string>& avatarConfig) {
    const PeerRecord p = require(id);
    // Compared as text: the same JSON with other spacing or key order counts as a change. Two
    // absent values are equal.
    if (p.avatarConfig == avatarConfig) return false;
    Statement st(_s, "UPDATE peers SET avatar_config = ?2, updated_at = ?3 WHERE id = ?1");
    st.bindInt64(1, id).bindOptText(2, avatarConfig).bindText(3, _now());
    st.run();
    return true;
}

// Moves last_seen but not updated_at, and has no require: an unknown id is silently ignored.
void PeersStore::markSeen(int64_t id) {
    Statement st(_s, "UPDATE peers SET last_seen = ?2 WHERE id = ?1");
    st.bindInt64(1, id).bindText(2, _now());
    st.run();
}

void PeersStore::upsertBook(int64_t peerId, const json& book, const std::string& at) {
    const auto id = bookIdOf(book);
    // Without an id there is no key to store the book under, so it is dropped without an error.
    // Past this point `book` is known to be an object.
    if (!id) return;
    const auto title = textOf(book, "title");
    const auto isbn = textOf(book, "isbn");
    // Anything but an array is stored as NULL; an array is kept as JSON text.
    json subjects = book.contains("subjects") && book["subjects"].is_array() ? book["subjects"] : json(nullptr);
    // Kept prepared: a full read writes every book of the peer's catalogue through here.
    Statement st(_s,
                 "INSERT INTO peer_books (peer_id, remote_id, isbn, isbn_norm, title, author, cover_url, publisher,"
                 " publication_year, subjects, owned, data_json, cached_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, ?11, ?12)"
                 " ON CONFLICT (peer_id, remote_id) DO UPDATE SET isbn = excluded.isbn, isbn_norm = excluded.isbn_norm,"
                 " title = excluded.title, author = excluded.author, cover_url = excluded.cover_url,"
                 " publisher = excluded.publisher, publication_year = excluded.publication_year,"
                 " subjects = excluded.subjects, data_json = excluded.data_json, cached_at = excluded.cached_at",
                 Statement::Cached{});
    st.bindInt64(1, peerId).bindText(2, *id).bindOptText(3, isbn);
    // The ISBN is kept as the peer sent it, with the normalized form beside it for comparing.
    st.bindOptText(4, isbn ? std::optional<std::string>(normalizeIsbn(*isbn)) : std::nullopt);
    st.bindText(5, title.value_or("")).bindOptText(6, textOf(book, "author")).bindOptText(7, textOf(book, "cover_url"));
    st.bindOptText(8, textOf(book, "publisher")).bindOptInt64(9, intOf(book, "publication_year"));
    st.bindOptText(10, subjects.is_null() ? std::nullopt : std::optional<std::string>(subjects.dump()));
    // The whole map is kept too, so fields without a column of their own are not lost.
    st.bindText(11, book.dump()).bindText(12, at);
    st.run();
}

void PeersStore::replaceBooks(int64_t peerId, const json& books, const std::optional<int64_t>& cursor,
                              const std::optional<std::string>& etag) {
    // The time from clearBooks is given to every book and to the sync mark, so one read carries
    // one time.
    const std::string at = clearBooks(peerId);
    // A value that is not an array adds nothing, but the old books are already gone and the read
    // is still recorded as finished.
    if (books.is_array()) {
        for (const json& book : books) addBook(peerId, book, at);
    }
    finishFullRead(peerId, cursor, etag, at);
}

std::string PeersStore::clearBooks(int64_t peerId) {
    require(peerId);
    // Rows with wanted = 1 are the peer's wishes, which replaceWishes alone replaces; a new read
    // of the catalogue must not delete them.
    Statement st(_s, "DELETE FROM peer_books WHERE peer_id = ?1 AND wanted = 0");
    st.bindInt64(1, peerId);
    st.run();
    return _now();
}

void PeersStore::addBook(int64_t peerId, const json& book, const std::string& at) { upsertBook(peerId, book, at); }

void PeersStore::finishFullRead(int64_t peerId, const std::optional<int64_t>& cursor, const std::optional<std::string>& etag,
                                const std::string& at) {
    // Belongs after the last addBook, since it records the catalogue as read. An absent cursor
    // keeps the old one, but an absent etag clears the stored one, which described the catalogue
    // just replaced. `at` is the time the read began, not when it ended.
    Statement st(_s,
                 "UPDATE peers SET delta_cursor = COALESCE(?2, delta_cursor), catalog_etag = ?3, last_synced_at = ?4,"
                 " last_seen = ?4 WHERE id = ?1");
    st.bindInt64(1, peerId).bindOptInt64(2, cursor).bindOptText(3, etag).bindText(4, at);
    st.run();
}

// Does not move the cursor; that is left to setDeltaCursor. The book pointers are borrowed and
// must stay valid during the call.
int PeersStore::applyOperations(int64_t peerId, const std::vector<CatalogOperation>& operations) {
    const std::string at = _now();
    int applied = 0;
    for (const CatalogOperation& op : operations) {
        if (op.remove) {
            // Counted as applied even when no such row was cached, so the result is not a number
            // of changed rows.
            Statement st(_s, "DELETE FROM peer_books WHERE peer_id = ?1 AND remote_id = ?2");
            st.bindInt64(1, peerId).bindText(2, op.bookId);
            st.run();
            ++applied;
        } else if (op.book && bookIdOf(*op.book)) {
            // The key comes from the book map, not from op.bookId. The check above repeats
            // upsertBook's own test so that a book it would drop is not counted.
            upsertBook(peerId, *op.book, at);
            ++applied;
        }
    }
    return applied;
}

// All rows less the wishes: 120 rows of which 3 are wishes give 117. In ASCII ';' directly follows
// ':', so the range covers exactly the ids that begin with "wish:".
int64_t PeersStore::bookCount(int64_t peerId) {
    // Counted in the primary key's index, which never reads a row: a sync counts after every
    // page it keeps. Only the wishes' rows, all under "wish:" ids, are read to be left out.
    Statement st(_s,
                 "SELECT (SELECT count(*) FROM peer_books WHERE peer_id = ?1)"
                 " - (SELECT count(*) FROM peer_books WHERE peer_id = ?1 AND remote_id >= 'wish:'"
                 " AND remote_id < 'wish;' AND wanted = 1)",
                 Statement::Cached{});
    st.bindInt64(1, peerId);
    // A SELECT made of counts yields one row even for an unknown peer, which then counts 0.
    st.step();
    return st.columnInt64(0);
}

bool PeersStore::replaceWishes(int64_t peerId, const std::vector<std::pair<std::string, std::string>>& wishes) {
    require(peerId);
    // Compared as sets of (normalized ISBN, title), so the order of the wishes and a differently
    // written ISBN do not count as a change. Equal sets return before any write.
    std::set<std::pair<std::string, std::string>> before, after;
    {
        Statement st(_s, "SELECT isbn_norm, title FROM peer_books WHERE peer_id = ?1 AND wanted = 1");
        st.bindInt64(1, peerId);
        while (st.step()) before.emplace(st.columnText(0), st.columnText(1));
    }
    for (const auto& [isbn, title] : wishes) {
        std::string norm = normalizeIsbn(isbn);
        if (!norm.empty()) after.emplace(std::move(norm), title);
    }
    if (before == after) return false;
    Statement clear(_s, "DELETE FROM peer_books WHERE peer_id = ?1 AND wanted = 1");
    clear.bindInt64(1, peerId).run();
    // One row per book asked for; the "wish:" ids never meet the peer's own book ids.
    Statement st(_s,
                 "INSERT OR IGNORE INTO peer_books (peer_id, remote_id, isbn, isbn_norm, title, owned, wanted, cached_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, 0, 1, ?6)");
    const std::string at = _now();
    for (const auto& [isbn, title] : wishes) {
        const std::string norm = normalizeIsbn(isbn);
        // A wish whose ISBN normalizes to nothing has no usable id and is left out, as it was from
        // `after`.
        if (norm.empty()) continue;
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        st.reset();
        st.bindInt64(1, peerId).bindText(2, "wish:" + norm).bindText(3, isbn).bindText(4, norm);
        st.bindText(5, title).bindText(6, at);
        st.run();
    }
    return true;
}

// The table is used as a single row with id 1; nullopt means that no relay is set up.
std::optional<RelayConfigRow> PeersStore::relayConfig() {
    Statement st(_s, "SELECT relay_url, mailbox_id, write_token FROM relay_config WHERE id = 1");
    if (!st.step()) return std::nullopt;
    return RelayConfigRow{st.columnText(0), st.columnText(1), st.columnText(2)};
}

void PeersStore::setRelayConfig(const RelayConfigRow& config) {
    // The fixed id turns a second save into an update of the same row, and created_at then moves
    // to the time of that save.
    Statement st(_s,
                 "INSERT INTO relay_config (id, relay_url, mailbox_id, write_token, created_at) VALUES (1, ?1, ?2, ?3, ?4)"
                 " ON CONFLICT (id) DO UPDATE SET relay_url = excluded.relay_url, mailbox_id = excluded.mailbox_id,"
                 " write_token = excluded.write_token, created_at = excluded.created_at");
    st.bindText(1, config.relayUrl).bindText(2, config.mailboxId).bindText(3, config.writeToken).bindText(4, _now());
    st.run();
}

void PeersStore::clearRelayConfig() { _s.exec("DELETE FROM relay_config"); }

int64_t PeersStore::latestChange() {
    // max over an empty table is NULL, which COALESCE turns into 0.
    Statement st(_s, "SELECT COALESCE(max(seq), 0) FROM book_changes");
    st.step();
    return st.columnInt64(0);
}

std::vector<std::pair<std::string, int64_t>> PeersStore::changedSince(int64_t cursor, int limit) {
    // Ordering by each book's latest change lets a caller page with the last number returned. With
    // changes 5 (A), 6 (B) and 7 (A), cursor 4 and limit 1 give B with 6; the next call from 6
    // gives A with 7.
    Statement st(_s,
                 "SELECT book_id, max(seq) AS last FROM book_changes WHERE seq > ?1 GROUP BY book_id"
                 " ORDER BY last LIMIT ?2");
    st.bindInt64(1, cursor).bindInt(2, limit);
    std::vector<std::pair<std::string, int64_t>> out;
    while (st.step()) out.emplace_back(st.columnText(0), st.columnInt64(1));
    return out;
}

}  // namespace core
