/*
 * Keeps a directory of nodes in SQLite: their profiles, the books they publish, the follows
 * between them and their borrow requests. Methods open a session on the shared database, bind
 * their values into SQL and hand rows back as JSON, with an outcome code or an empty optional
 * where nothing may be returned. The SELECT column lists and the helpers that turn rows into JSON
 * are paired by position, so each pair changes together. A node starts with a write token and a
 * recovery code, stored as hashes; nodeForToken leads from the token to the node, and recover
 * trades the code for a new token. The status of a follow then decides who may read an unlisted
 * node's catalog and who is refused.
 */
#include "directory_store.h"

#include "hub_sql.h"

#include <sodium.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "mailbox_store.h"  // tokenHash

namespace hub {

using nlohmann::json;

namespace {

using sql::utcNow;

// Turns 32 random bytes into 64 hex digits; the buffer has one more place for the terminating zero
// that sodium_bin2hex writes. With that much randomness the token can be stored as an unsalted
// digest, which lets nodeForToken find it by equality.
std::string randomToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// Twelve characters without look-alikes (no 0/O, 1/I/L), for a person to copy by hand.
std::string randomRecoveryCode() {
    // The array holds 31 characters and a terminating zero, hence the `- 1`, without which a code
    // could contain a zero byte. randombytes_uniform draws without favouring the first letters, as
    // a plain modulo would. Twelve draws give 31^12 codes, about 2^59.
    static constexpr char kAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    std::string code;
    for (int i = 0; i < 12; ++i) code += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return code;
}

// The recovery code is short enough to type, so a plain digest of it could be searched
// exhaustively from a copy of the database: it is kept as a salted Argon2id hash instead. The
// cost stays modest because registering is open to anyone.
constexpr unsigned long long kRecoveryOps = 3;
// 8 << 20 is 8388608 bytes, so each hash or check of a code takes 8 MiB while it runs.
constexpr size_t kRecoveryMemory = 8u << 20;

// Expects a code that went through cleanCode, as recover compares the cleaned form. The resulting
// text carries its own salt and cost settings, so one column is enough to verify it, and hashes
// made under other values of the two constants still verify.
std::string recoveryHash(const std::string& cleanedCode) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, cleanedCode.data(), cleanedCode.size(), kRecoveryOps, kRecoveryMemory) != 0) {
        throw std::runtime_error("hub: out of memory hashing a recovery code");
    }
    // `out` is zero-terminated by crypto_pwhash_str, so it converts to a string directly.
    return out;
}

// Hashes written before the salted form are plain digests; both still verify.
bool recoveryCodeMatches(const std::string& stored, const std::string& cleanedCode) {
    // rfind with position 0 tests only the start of the text, so this is a prefix check that picks
    // the form of the hash.
    if (stored.rfind("$argon2", 0) == 0) {
        return crypto_pwhash_str_verify(stored.c_str(), cleanedCode.data(), cleanedCode.size()) == 0;
    }
    const std::string given = MailboxStore::tokenHash(cleanedCode);
    // sodium_memcmp takes one length for both sides and compares in constant time, so the sizes
    // have to be found equal first.
    return stored.size() == given.size() && sodium_memcmp(stored.data(), given.data(), given.size()) == 0;
}

// As the user may type it: blanks and hyphens dropped, upper case.
std::string cleanCode(const std::string& code) {
    // "abcd-efgh jkmn" becomes "ABCDEFGHJKMN". Both create and recover pass the code through here,
    // so a change of these rules would stop codes already handed out from matching if it altered
    // their cleaned form.
    std::string out;
    for (const char c : code) {
        // The casts matter for bytes above 127: where char is signed they would be negative, and
        // isspace and toupper are undefined for such values.
        if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The node's own settings, in the order of the INSERT and UPDATE below.
constexpr const char* kNodeFields[] = {"display_name", "description",      "book_count",        "is_listed",
                                       "requires_approval", "accept_from", "location_country",  "location_city_id",
                                       "allow_borrowing",   "x25519_public_key", "website",     "device_model",
                                       "device_fingerprint", "app_version", "relay_url",       "relay_mailbox_id",
                                       "avatar_config"};
// The 17 fields take parameters ?2 to ?18 in both statements, which is why the first value after
// them is ?19 in each. A new field needs its column in the table, the same place in both
// statements, and a shift of the numbers behind it.
constexpr int kNodeFieldCount = sizeof kNodeFields / sizeof kNodeFields[0];

// What other nodes get to see of a node. The relay columns, is_listed and accept_from are stored
// in the same table but left out here, so adding a column to this list publishes it.
constexpr const char* kProfileColumns =
    "node_id, display_name, description, book_count, location_country, location_city_id, requires_approval,"
    " allow_borrowing, last_seen_at, x25519_public_key, website, device_model, device_fingerprint, app_version,"
    " avatar_config";

// Reads by index, in the order of kProfileColumns. Columns that may be NULL go through the opt
// helpers, and the integer flags become booleans.
json profileOf(const core::Statement& st) {
    return json{{"node_id", st.columnText(0)},
                {"display_name", st.columnText(1)},
                {"description", sql::optTextJson(st, 2)},
                {"book_count", st.columnInt64(3)},
                {"location_country", sql::optTextJson(st, 4)},
                {"location_city_id", sql::optIntJson(st, 5)},
                {"requires_approval", st.columnInt64(6) != 0},
                {"allow_borrowing", st.columnInt64(7) != 0},
                {"last_seen_at", sql::optTextJson(st, 8)},
                {"x25519_public_key", sql::optTextJson(st, 9)},
                {"website", sql::optTextJson(st, 10)},
                {"device_model", sql::optTextJson(st, 11)},
                {"device_fingerprint", sql::optTextJson(st, 12)},
                {"app_version", sql::optTextJson(st, 13)},
                {"avatar_config", sql::optTextJson(st, 14)}};
}

// `n` is the follower's row, so the name and the key are the follower's even when a node lists
// those it follows itself. The text ends in a blank so that a WHERE clause can be appended.
constexpr const char* kFollowSelect =
    "SELECT f.id, f.follower, f.followed, f.status, f.created_at, f.resolved_at, n.display_name,"
    " f.encrypted_contact, n.x25519_public_key FROM follows f LEFT JOIN nodes n ON n.node_id = f.follower ";

// The `id` given out here is the one that resolveFollow and syncContacts take back.
json followOf(const core::Statement& st) {
    return json{{"id", st.columnInt64(0)},
                {"follower_node_id", st.columnText(1)},
                {"followed_node_id", st.columnText(2)},
                {"status", st.columnText(3)},
                {"created_at", st.columnText(4)},
                {"resolved_at", sql::optTextJson(st, 5)},
                {"follower_display_name", sql::optTextJson(st, 6)},
                {"encrypted_contact", sql::optTextJson(st, 7)},
                {"follower_x25519_public_key", sql::optTextJson(st, 8)}};
}

// Joins nodes twice, as `r` for the requester and `l` for the lender, to show both names in one
// row. As above, the trailing blank lets a WHERE clause follow.
constexpr const char* kBorrowSelect =
    "SELECT b.id, b.requester, b.lender, b.isbn, b.book_title, b.status, b.created_at, b.resolved_at,"
    " r.display_name, l.display_name FROM borrow_requests b LEFT JOIN nodes r ON r.node_id = b.requester"
    " LEFT JOIN nodes l ON l.node_id = b.lender ";

// The ISBN and title come from the request itself and not from the catalog, so a request stays
// readable after the lender has withdrawn the book.
json borrowOf(const core::Statement& st) {
    return json{{"id", st.columnInt64(0)},
                {"requester_node_id", st.columnText(1)},
                {"lender_node_id", st.columnText(2)},
                {"isbn", st.columnText(3)},
                {"book_title", st.columnText(4)},
                {"status", st.columnText(5)},
                {"created_at", st.columnText(6)},
                {"resolved_at", sql::optTextJson(st, 7)},
                {"requester_display_name", sql::optTextJson(st, 8)},
                {"lender_display_name", sql::optTextJson(st, 9)}};
}

// Makes a "contains" pattern in which the user's own wildcards count as plain characters: "50%_a"
// becomes "%50\%\_a%". It works only in a LIKE with ESCAPE '\', as in list. An empty text gives
// "%%", which matches any text that is not NULL.
std::string likePattern(const std::string& text) {
    std::string out = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

}  // namespace

DirectoryStore::DirectoryStore(core::Database& db) : _db(db) {
    // sodium_init returns 1 when the library was already started, so only a negative result is a
    // failure. It has to come before tokens are drawn or codes hashed.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    core::DbSession s = _db.session();
    // Runs at each construction and leaves existing tables as they are, so a column added to this
    // text alone would not reach an existing database. UNIQUE (follower, followed) allows one
    // follow per direction: A to B and B to A are two rows. AUTOINCREMENT keeps the ids of deleted
    // rows from being given out again. The cascades act only where foreign keys are enforced,
    // which SQLite sets per connection.
    s.exec(
        "CREATE TABLE IF NOT EXISTS nodes (node_id TEXT PRIMARY KEY, display_name TEXT NOT NULL,"
        " description TEXT, book_count INTEGER NOT NULL DEFAULT 0, is_listed INTEGER NOT NULL DEFAULT 0,"
        " requires_approval INTEGER NOT NULL DEFAULT 0, accept_from TEXT NOT NULL DEFAULT 'anyone',"
        " location_country TEXT, location_city_id INTEGER, allow_borrowing INTEGER NOT NULL DEFAULT 0,"
        " x25519_public_key TEXT, website TEXT, device_model TEXT, device_fingerprint TEXT, app_version TEXT,"
        " relay_url TEXT, relay_mailbox_id TEXT, avatar_config TEXT, write_hash TEXT NOT NULL UNIQUE,"
        " recovery_hash TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_seen_at TEXT);"
        "CREATE TABLE IF NOT EXISTS catalog (node_id TEXT NOT NULL REFERENCES nodes(node_id) ON DELETE CASCADE,"
        " isbn TEXT NOT NULL, title TEXT NOT NULL, author TEXT, cover_url TEXT, added_at TEXT NOT NULL,"
        " PRIMARY KEY (node_id, isbn));"
        "CREATE TABLE IF NOT EXISTS follows (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " follower TEXT NOT NULL REFERENCES nodes(node_id) ON DELETE CASCADE,"
        " followed TEXT NOT NULL REFERENCES nodes(node_id) ON DELETE CASCADE, status TEXT NOT NULL,"
        " created_at TEXT NOT NULL, resolved_at TEXT, encrypted_contact TEXT, UNIQUE (follower, followed));"
        "CREATE INDEX IF NOT EXISTS follows_followed ON follows (followed, status);"
        "CREATE TABLE IF NOT EXISTS borrow_requests (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " requester TEXT NOT NULL REFERENCES nodes(node_id) ON DELETE CASCADE,"
        " lender TEXT NOT NULL REFERENCES nodes(node_id) ON DELETE CASCADE, isbn TEXT NOT NULL,"
        " book_title TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', created_at TEXT NOT NULL,"
        " resolved_at TEXT);"
        "CREATE INDEX IF NOT EXISTS borrow_requests_lender ON borrow_requests (lender);"
        "CREATE INDEX IF NOT EXISTS borrow_requests_requester ON borrow_requests (requester);");
    // SQLite has no ADD COLUMN IF NOT EXISTS, so the column is looked up first. A new database
    // takes this path as well, since the CREATE above does not name the column; nodes already
    // present get NULL. The inner block finishes the query before the table is altered.
    bool keyed = false;
    {
        core::Statement st(s, "SELECT 1 FROM pragma_table_info('nodes') WHERE name = 'ed25519_public_key'");
        keyed = st.step();
    }
    if (!keyed) s.exec("ALTER TABLE nodes ADD COLUMN ed25519_public_key TEXT;");
}

DirectoryStore::~DirectoryStore() = default;

// Hashes the token and looks the hash up, so the token itself is never compared with stored text.
// A hit also writes: it stamps the node as seen. An empty token is turned away before the database
// is opened.
std::optional<std::string> DirectoryStore::nodeForToken(const std::string& writeToken) {
    if (writeToken.empty()) return std::nullopt;
    core::DbSession s = _db.session();
    core::Statement st(s, "SELECT node_id FROM nodes WHERE write_hash = ?1");
    st.bindText(1, MailboxStore::tokenHash(writeToken));
    if (!st.step()) return std::nullopt;
    std::string node = st.columnText(0);
    touch(s, node);
    return node;
}

// Counts unlisted nodes too, unlike listedProfile.
bool DirectoryStore::exists(const std::string& nodeId) {
    core::DbSession s = _db.session();
    core::Statement st(s, "SELECT 1 FROM nodes WHERE node_id = ?1");
    st.bindText(1, nodeId);
    return st.step();
}

// Works in the caller's session instead of opening another. It moves last_seen_at only; updated_at
// is left to changes of the settings or the token.
void DirectoryStore::touch(core::DbSession& s, const std::string& nodeId) {
    core::Statement st(s, "UPDATE nodes SET last_seen_at = ?2 WHERE node_id = ?1");
    st.bindText(1, nodeId).bindText(2, utcNow());
    st.run();
}

// The returned credentials are the only readable copy, since the row keeps nothing but their
// hashes. The statement is a plain INSERT, so a node_id that is already taken breaks the primary
// key and the existing node is not overwritten.
DirectoryStore::Credentials DirectoryStore::create(const std::string& nodeId, const json& fields,
                                                   const std::string& ed25519PublicKey) {
    Credentials c{randomToken(), randomRecoveryCode()};
    // Hashed before the lock: the other directory calls need not wait for it.
    const std::string recovery = recoveryHash(cleanCode(c.recoveryCode));
    core::DbSession s = _db.session();
    core::Statement st(
        s,
        "INSERT INTO nodes (node_id, display_name, description, book_count, is_listed, requires_approval,"
        " accept_from, location_country, location_city_id, allow_borrowing, x25519_public_key, website,"
        " device_model, device_fingerprint, app_version, relay_url, relay_mailbox_id, avatar_config,"
        " write_hash, recovery_hash, created_at, updated_at, last_seen_at, ed25519_public_key) VALUES (?1, ?2, ?3,"
        " ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?21, ?21, ?22)");
    st.bindText(1, nodeId);
    // Field 0 goes to ?2 and field 16 to ?18. A field that `fields` lacks is passed on as JSON
    // null, and the DEFAULTs of the table do not step in because the INSERT names these columns.
    // Callers therefore have to supply the ones declared NOT NULL.
    for (int i = 0; i < kNodeFieldCount; ++i) sql::bindJson(st, i + 2, fields.value(kNodeFields[i], json()));
    // ?21 appears three times in the statement, so a new node has equal created, updated and last
    // seen times.
    st.bindText(19, MailboxStore::tokenHash(c.writeToken)).bindText(20, recovery).bindText(21, utcNow());
    st.bindText(22, ed25519PublicKey);
    st.run();
    return c;
}

// Replaces all the settings and does not merge: a field missing from `fields` is bound from JSON
// null, so callers pass the full set. book_count is one of them and overwrites the number that
// replaceCatalog stored. An unknown node changes no row, and the caller is not told.
void DirectoryStore::update(const std::string& nodeId, const json& fields) {
    core::DbSession s = _db.session();
    core::Statement st(s,
                       "UPDATE nodes SET display_name = ?2, description = ?3, book_count = ?4, is_listed = ?5,"
                       " requires_approval = ?6, accept_from = ?7, location_country = ?8, location_city_id = ?9,"
                       " allow_borrowing = ?10, x25519_public_key = ?11, website = ?12, device_model = ?13,"
                       " device_fingerprint = ?14, app_version = ?15, relay_url = ?16, relay_mailbox_id = ?17,"
                       " avatar_config = ?18, updated_at = ?19, last_seen_at = ?19 WHERE node_id = ?1");
    st.bindText(1, nodeId);
    for (int i = 0; i < kNodeFieldCount; ++i) sql::bindJson(st, i + 2, fields.value(kNodeFields[i], json()));
    st.bindText(19, utcNow());
    st.run();
}

// An unknown node and a node without a key give the same empty result.
std::optional<std::string> DirectoryStore::nodeKey(const std::string& nodeId) {
    core::DbSession s = _db.session();
    core::Statement st(s, "SELECT ed25519_public_key FROM nodes WHERE node_id = ?1 AND ed25519_public_key IS NOT NULL");
    st.bindText(1, nodeId);
    if (!st.step()) return std::nullopt;
    return st.columnText(0);
}

// nullopt removes the key, after which nodeKey finds none; recover relies on this.
void DirectoryStore::setNodeKey(const std::string& nodeId, const std::optional<std::string>& ed25519PublicKey) {
    core::DbSession s = _db.session();
    core::Statement st(s, "UPDATE nodes SET ed25519_public_key = ?2 WHERE node_id = ?1");
    st.bindText(1, nodeId).bindOptText(2, ed25519PublicKey);
    st.run();
}

// A node has one write_hash, so overwriting it ends the old token at once: nodeForToken no longer
// finds it. The recovery hash is untouched and the returned recoveryCode is empty. The caller must
// have settled beforehand that the node may get a new token, as recover does with the code.
DirectoryStore::Credentials DirectoryStore::reissueToken(const std::string& nodeId) {
    core::DbSession s = _db.session();
    Credentials c{randomToken(), {}};
    core::Statement st(s, "UPDATE nodes SET write_hash = ?2, updated_at = ?3, last_seen_at = ?3 WHERE node_id = ?1");
    st.bindText(1, nodeId).bindText(2, MailboxStore::tokenHash(c.writeToken)).bindText(3, utcNow());
    st.run();
    return c;
}

std::optional<DirectoryStore::Credentials> DirectoryStore::recover(const std::string& nodeId,
                                                                   const std::string& recoveryCode) {
    std::string stored;
    {
        // The session lives only in this block. The costly Argon2id check then runs without
        // holding it, and reissueToken and setNodeKey can each open their own.
        core::DbSession s = _db.session();
        core::Statement check(s, "SELECT recovery_hash FROM nodes WHERE node_id = ?1");
        check.bindText(1, nodeId);
        if (!check.step()) return std::nullopt;
        stored = check.columnText(0);
    }
    // A wrong code and an unknown node both end in nullopt, so the result does not tell them
    // apart.
    if (!recoveryCodeMatches(stored, cleanCode(recoveryCode))) return std::nullopt;
    // The code moves the library to the device that shows it: the key of the one it leaves
    // must not take the node back. The code stays: the user keeps it for the next time.
    const Credentials c = reissueToken(nodeId);
    setNodeKey(nodeId, std::nullopt);
    return c;
}

// Gives JSON null for an unknown node, where listedProfile gives an empty optional.
json DirectoryStore::config(const std::string& nodeId) {
    core::DbSession s = _db.session();
    core::Statement st(s,
                       "SELECT node_id, is_listed, requires_approval, accept_from, allow_borrowing FROM nodes"
                       " WHERE node_id = ?1");
    st.bindText(1, nodeId);
    if (!st.step()) return json();
    return json{{"node_id", st.columnText(0)},
                {"is_listed", st.columnInt64(1) != 0},
                {"requires_approval", st.columnInt64(2) != 0},
                {"accept_from", st.columnText(3)},
                {"allow_borrowing", st.columnInt64(4) != 0}};
}

// An unlisted node looks the same as one that does not exist.
std::optional<json> DirectoryStore::listedProfile(const std::string& nodeId) {
    core::DbSession s = _db.session();
    core::Statement st(
        s, (std::string("SELECT ") + kProfileColumns + " FROM nodes WHERE node_id = ?1 AND is_listed = 1").c_str());
    st.bindText(1, nodeId);
    if (!st.step()) return std::nullopt;
    return profileOf(st);
}

// One statement serves every mix of filters: a filter that is not given is bound as NULL, and its
// `IS NULL` test then lets all rows through. The filters that are given must all hold, while the
// search text may be in the name or the description.
json DirectoryStore::list(int64_t limit, int64_t offset, const std::optional<std::string>& country,
                          const std::optional<std::string>& search, const std::optional<int64_t>& cityId) {
    core::DbSession s = _db.session();
    // node_id breaks ties between equal names. Without it their order could differ from one query
    // to the next, and a page could repeat or skip a node.
    core::Statement st(s, (std::string("SELECT ") + kProfileColumns +
                           " FROM nodes WHERE is_listed = 1 AND (?1 IS NULL OR upper(location_country) = upper(?1))"
                           " AND (?2 IS NULL OR display_name LIKE ?2 ESCAPE '\\' OR description LIKE ?2 ESCAPE '\\')"
                           " AND (?3 IS NULL OR location_city_id = ?3)"
                           " ORDER BY display_name COLLATE NOCASE, node_id LIMIT ?4 OFFSET ?5")
                              .c_str());
    st.bindOptText(1, country).bindOptText(2, search ? std::optional<std::string>(likePattern(*search)) : std::nullopt);
    if (cityId)
        st.bindInt64(3, *cityId);
    else
        st.bindNull(3);
    // With a limit of 20, offset 40 is the third page. SQLite reads a negative LIMIT as no limit,
    // so keeping the values in range is up to the caller.
    st.bindInt64(4, limit).bindInt64(5, offset);
    json out = json::array();
    while (st.step()) out.push_back(profileOf(st));
    return out;
}

// Looks up each id by itself and leaves out those that are unknown or hidden from the reader, so
// the result may have fewer entries than were asked for. Without a reader ?2 is NULL, comparisons
// with it are never true, and only listed nodes remain.
json DirectoryStore::names(const std::vector<std::string>& nodeIds, const std::optional<std::string>& reader) {
    core::DbSession s = _db.session();
    json out = json::object();
    for (const std::string& id : nodeIds) {
        // The two directions differ on purpose of status. If A asks to follow an unlisted B, B can
        // read A's name while the request is pending, but A learns B's name only once the follow
        // is active.
        core::Statement one(
            s,
            "SELECT display_name FROM nodes WHERE node_id = ?1 AND (is_listed = 1 OR node_id = ?2"
            " OR EXISTS (SELECT 1 FROM follows WHERE followed = ?1 AND follower = ?2 AND status = 'active')"
            " OR EXISTS (SELECT 1 FROM follows WHERE follower = ?1 AND followed = ?2"
            " AND status IN ('active', 'pending')))");
        one.bindText(1, id).bindOptText(2, reader);
        if (one.step()) out[id] = one.columnText(0);
    }
    return out;
}

// Makes the stored catalog equal to `entries` by updating, inserting and then deleting what is
// left over. With books 1 and 2 stored, publishing 2 and 3 updates 2, adds 3 and deletes 1. The
// result counts entries, not rows: a list with one ISBN twice and another once returns 3, while
// book_count becomes 2.
int64_t DirectoryStore::replaceCatalog(const std::string& nodeId, const json& entries) {
    core::DbSession s = _db.session();
    core::Transaction tx(s);
    {
        const std::string now = utcNow();
        // Books still published keep the time they first appeared.
        s.exec("CREATE TEMP TABLE IF NOT EXISTS kept (isbn TEXT PRIMARY KEY)");
        // A temporary table lasts as long as its connection, so it can still hold the ISBNs of an
        // earlier call. Left in, they would keep withdrawn books in the catalog.
        s.exec("DELETE FROM kept");
        int64_t count = 0;
        // An entry without "isbn" or "title" makes at() throw, which leaves the method before the
        // commit.
        for (const json& e : entries) {
            // OR IGNORE lets an ISBN come twice in one list; the later entry then overwrites the
            // title, author and cover of the earlier one.
            core::Statement keep(s, "INSERT OR IGNORE INTO kept (isbn) VALUES (?1)");
            keep.bindText(1, e.at("isbn").get<std::string>());
            keep.run();
            // added_at is missing from the DO UPDATE part, and that is what preserves the first
            // time; `excluded` is the row the INSERT tried to add.
            core::Statement st(
                s,
                "INSERT INTO catalog (node_id, isbn, title, author, cover_url, added_at) VALUES (?1, ?2, ?3, ?4,"
                " ?5, ?6) ON CONFLICT (node_id, isbn) DO UPDATE SET title = excluded.title,"
                " author = excluded.author, cover_url = excluded.cover_url");
            st.bindText(1, nodeId)
                .bindText(2, e.at("isbn").get<std::string>())
                .bindText(3, e.at("title").get<std::string>());
            sql::bindJson(st, 4, e.value("author", json()));
            sql::bindJson(st, 5, e.value("cover_url", json())).bindText(6, now);
            st.run();
            ++count;
        }
        // With no entries `kept` is empty, NOT IN holds for each row, and the node's whole catalog
        // goes.
        core::Statement drop(s, "DELETE FROM catalog WHERE node_id = ?1 AND isbn NOT IN (SELECT isbn FROM kept)");
        drop.bindText(1, nodeId);
        drop.run();
        // Counts the rows themselves, so it has to come after the deletion.
        core::Statement books(s,
                              "UPDATE nodes SET book_count = (SELECT count(*) FROM catalog WHERE node_id = ?1),"
                              " last_seen_at = ?2 WHERE node_id = ?1");
        books.bindText(1, nodeId).bindText(2, now);
        books.run();
        tx.commit();
        return count;
    }
}

// nullopt means the node is unknown or the reader may not see its books; an empty array means
// there are none to show. A listed node is open to everyone, even without a reader. An unlisted
// one is open to itself and its active followers, but not to those still pending.
std::optional<json> DirectoryStore::catalog(const std::string& nodeId, const std::optional<std::string>& reader) {
    core::DbSession s = _db.session();
    core::Statement may(
        s,
        "SELECT 1 FROM nodes WHERE node_id = ?1 AND (is_listed = 1 OR node_id = ?2 OR EXISTS (SELECT 1 FROM"
        " follows WHERE followed = ?1 AND follower = ?2 AND status = 'active'))");
    may.bindText(1, nodeId).bindOptText(2, reader);
    if (!may.step()) return std::nullopt;
    // Books added by one replaceCatalog call share the same added_at, so the title puts them in
    // order.
    core::Statement st(s,
                       "SELECT isbn, title, author, cover_url, added_at FROM catalog WHERE node_id = ?1"
                       " ORDER BY added_at DESC, title");
    st.bindText(1, nodeId);
    json out = json::array();
    while (st.step()) {
        out.push_back(json{{"isbn", st.columnText(0)},
                           {"title", st.columnText(1)},
                           {"author", sql::optTextJson(st, 2)},
                           {"cover_url", sql::optTextJson(st, 3)},
                           {"added_at", sql::optTextJson(st, 4)}});
    }
    return out;
}

// Reads the row back through the caller's open session, so the answer to a change has the same
// shape as an entry of follows. JSON null if the id is gone.
json DirectoryStore::followRow(core::DbSession& s, int64_t id) {
    core::Statement st(s, (std::string(kFollowSelect) + "WHERE f.id = ?1").c_str());
    st.bindInt64(1, id);
    return st.step() ? followOf(st) : json();
}

// Can be repeated: a follow that is already active or pending is returned unchanged. `out` is
// written only when the outcome is Ok.
DirectoryStore::FollowOutcome DirectoryStore::follow(const std::string& follower, const std::string& followed,
                                                     json* out) {
    core::DbSession s = _db.session();
    core::Statement target(s, "SELECT requires_approval FROM nodes WHERE node_id = ?1");
    target.bindText(1, followed);
    // The step comes first because the column read below needs a row. Following oneself is
    // answered like an unknown node.
    if (!target.step() || follower == followed) return FollowOutcome::UnknownNode;
    const bool approval = target.columnInt64(0) != 0;
    core::Statement existing(s, "SELECT id, status FROM follows WHERE follower = ?1 AND followed = ?2");
    existing.bindText(1, follower).bindText(2, followed);
    if (existing.step()) {
        const int64_t id = existing.columnInt64(0);
        const std::string status = existing.columnText(1);
        if (status == "blocked") return FollowOutcome::Refused;
        // The pair is unique, so the old row is reused and keeps its id. It becomes pending even
        // if the node no longer asks for approval.
        if (status == "rejected") {
            // Asking again after a refusal is a new request.
            core::Statement again(
                s, "UPDATE follows SET status = 'pending', created_at = ?2, resolved_at = NULL WHERE id = ?1");
            again.bindInt64(1, id).bindText(2, utcNow());
            again.run();
        }
        *out = followRow(s, id);
        return FollowOutcome::Ok;
    }
    const std::string now = utcNow();
    core::Statement st(
        s, "INSERT INTO follows (follower, followed, status, created_at, resolved_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    // Where no approval is needed the follow is active at once and counts as resolved at the
    // moment it was created; otherwise resolved_at stays NULL until resolveFollow.
    st.bindText(1, follower).bindText(2, followed).bindText(3, approval ? "pending" : "active").bindText(4, now);
    if (approval)
        st.bindNull(5);
    else
        st.bindText(5, now);
    st.run();
    *out = followRow(s, s.lastInsertRowId());
    return FollowOutcome::Ok;
}

// Removes active, pending and rejected follows alike, together with the contact stored in the row.
// False means there was no such follow or it is blocked.
bool DirectoryStore::unfollow(const std::string& follower, const std::string& followed) {
    core::DbSession s = _db.session();
    // A block stays: ending a follow must not lift the other side's decision.
    core::Statement st(s, "DELETE FROM follows WHERE follower = ?1 AND followed = ?2 AND status <> 'blocked'");
    st.bindText(1, follower).bindText(2, followed);
    st.run();
    return s.changes() > 0;
}

json DirectoryStore::follows(const std::string& nodeId, FollowList which) {
    core::DbSession s = _db.session();
    // Following includes the node's own requests that still wait, while Followers holds approved
    // ones only and the last case lists the requests waiting for this node. Rejected and blocked
    // follows appear in none of them.
    const char* where = which == FollowList::Following   ? "WHERE f.follower = ?1 AND f.status IN ('active', 'pending')"
                        : which == FollowList::Followers ? "WHERE f.followed = ?1 AND f.status = 'active'"
                                                         : "WHERE f.followed = ?1 AND f.status = 'pending'";
    core::Statement st(s, (std::string(kFollowSelect) + where + " ORDER BY f.created_at DESC, f.id DESC").c_str());
    st.bindText(1, nodeId);
    json out = json::array();
    while (st.step()) out.push_back(followOf(st));
    return out;
}

// The row must match both the id and `followed`, so only the node being followed can decide, and
// another node's follow looks like a missing one. The present status is not checked: a later
// "approve" lifts a block, and blocking an active follower also erases the contact stored for it.
std::optional<json> DirectoryStore::resolveFollow(const std::string& followed, int64_t followId,
                                                  const std::string& action,
                                                  const std::optional<std::string>& encryptedContact) {
    core::DbSession s = _db.session();
    // Any word other than "approve" and "reject" blocks, so callers have to check the action
    // before they pass it on.
    const char* status = action == "approve" ? "active" : action == "reject" ? "rejected" : "blocked";
    core::Statement st(s,
                       "UPDATE follows SET status = ?3, resolved_at = ?4,"
                       " encrypted_contact = CASE WHEN ?3 = 'active' THEN ?5 ELSE NULL END"
                       " WHERE id = ?1 AND followed = ?2");
    st.bindInt64(1, followId)
        .bindText(2, followed)
        .bindText(3, status)
        .bindText(4, utcNow())
        .bindOptText(5, encryptedContact);
    st.run();
    if (s.changes() == 0) return std::nullopt;
    return followRow(s, followId);
}

// Stores one contact per follow id, and an empty card clears it. Ids that belong to another node's
// followers match no row and are passed over: three cards with one such id return 2. A row counts
// even if its card was the same before.
int64_t DirectoryStore::syncContacts(const std::string& followed,
                                     const std::vector<std::pair<int64_t, std::string>>& cards) {
    core::DbSession s = _db.session();
    int64_t changed = 0;
    for (const auto& [id, card] : cards) {
        core::Statement st(s, "UPDATE follows SET encrypted_contact = ?3 WHERE id = ?1 AND followed = ?2");
        st.bindInt64(1, id).bindText(2, followed);
        if (card.empty())
            st.bindNull(3);
        else
            st.bindText(3, card);
        st.run();
        changed += s.changes();
    }
    return changed;
}

json DirectoryStore::borrowRow(core::DbSession& s, int64_t id) {
    core::Statement st(s, (std::string(kBorrowSelect) + "WHERE b.id = ?1").c_str());
    st.bindInt64(1, id);
    return st.step() ? borrowOf(st) : json();
}

// The lender must exist, differ from the requester, allow borrowing and not have blocked the
// requester as a follower. Following is not required, and the catalog is not consulted: ISBN and
// title are stored as given. Asking twice makes two requests.
DirectoryStore::BorrowOutcome DirectoryStore::createBorrow(const std::string& requester, const std::string& lender,
                                                           const std::string& isbn, const std::string& title,
                                                           json* out) {
    core::DbSession s = _db.session();
    core::Statement target(s, "SELECT allow_borrowing FROM nodes WHERE node_id = ?1");
    target.bindText(1, lender);
    if (!target.step() || lender == requester) return BorrowOutcome::UnknownNode;
    if (target.columnInt64(0) == 0) return BorrowOutcome::Refused;
    core::Statement blocked(s, "SELECT 1 FROM follows WHERE follower = ?1 AND followed = ?2 AND status = 'blocked'");
    blocked.bindText(1, requester).bindText(2, lender);
    if (blocked.step()) return BorrowOutcome::Refused;
    // The status is not named here, so the table's default makes the request 'pending', the one
    // state that resolveBorrow and cancelBorrow accept.
    core::Statement st(
        s, "INSERT INTO borrow_requests (requester, lender, isbn, book_title, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bindText(1, requester).bindText(2, lender).bindText(3, isbn).bindText(4, title).bindText(5, utcNow());
    st.run();
    *out = borrowRow(s, s.lastInsertRowId());
    return BorrowOutcome::Ok;
}

// Pages run from the newest request down. `before` is the last id of the previous page, or 0 for
// the first. With ids 9, 7 and 4 and a limit of 2, the first call returns 9 and 7 with hasMore
// set; before = 7 then returns 4 with hasMore false.
json DirectoryStore::borrows(const std::string& nodeId, bool incoming, int64_t before, int limit, bool* hasMore) {
    core::DbSession s = _db.session();
    // Ids grow with the time of asking, so the id alone orders the pages and keys them.
    core::Statement st(s, (std::string(kBorrowSelect) + (incoming ? "WHERE b.lender = ?1" : "WHERE b.requester = ?1") +
                           " AND (?2 = 0 OR b.id < ?2) ORDER BY b.id DESC LIMIT ?3")
                              .c_str());
    // One row more than the page is requested, only to learn whether another page follows.
    st.bindText(1, nodeId).bindInt64(2, before).bindInt64(3, limit + 1);
    json out = json::array();
    *hasMore = false;
    while (st.step()) {
        // Reached with a full page and a further row in hand, which is reported through hasMore
        // and not returned.
        if (static_cast<int>(out.size()) == limit) {
            *hasMore = true;
            break;
        }
        out.push_back(borrowOf(st));
    }
    return out;
}

// A request addressed to another lender is reported as NotFound, just like a missing one. `out` is
// written only on Ok.
DirectoryStore::BorrowOutcome DirectoryStore::resolveBorrow(const std::string& lender, int64_t id,
                                                            const std::string& action, json* out) {
    core::DbSession s = _db.session();
    core::Statement find(s, "SELECT status FROM borrow_requests WHERE id = ?1 AND lender = ?2");
    find.bindInt64(1, id).bindText(2, lender);
    if (!find.step()) return BorrowOutcome::NotFound;
    // A decision is final: a request that was accepted or rejected before is not changed again.
    if (find.columnText(0) != "pending") return BorrowOutcome::Conflict;
    core::Statement st(s, "UPDATE borrow_requests SET status = ?2, resolved_at = ?3 WHERE id = ?1");
    // Whatever is not "accept" rejects, so the caller checks the word first.
    st.bindInt64(1, id).bindText(2, action == "accept" ? "accepted" : "rejected").bindText(3, utcNow());
    st.run();
    *out = borrowRow(s, id);
    return BorrowOutcome::Ok;
}

// Only the requester can withdraw, and only while the request is pending. The row is deleted and
// not marked, so it disappears from the lender's list as well, while decided requests stay in
// both.
DirectoryStore::BorrowOutcome DirectoryStore::cancelBorrow(const std::string& requester, int64_t id) {
    core::DbSession s = _db.session();
    core::Statement find(s, "SELECT status FROM borrow_requests WHERE id = ?1 AND requester = ?2");
    find.bindInt64(1, id).bindText(2, requester);
    if (!find.step()) return BorrowOutcome::NotFound;
    if (find.columnText(0) != "pending") return BorrowOutcome::Conflict;
    core::Statement st(s, "DELETE FROM borrow_requests WHERE id = ?1");
    st.bindInt64(1, id);
    st.run();
    return BorrowOutcome::Ok;
}

}  // namespace hub
