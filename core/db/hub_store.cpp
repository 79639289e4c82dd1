/*
 * Keeps the hub registration as a single row with id 1. Its two credentials pass through
 * sealCredential on the way into the table and through openCredential on the way out, so callers
 * work with plain text while new values are stored sealed. Both helpers look up the key by the
 * database path on each call. sealPlainCredentials converts values still in clear, and reading
 * works before and after that conversion. The event marks and the shared catalogue use tables of
 * their own and need no key.
 */
#include "hub_store.h"

#include <sodium.h>
#include <sqlite3.h>

#include <string_view>

#include "core/identity/identity_store.h"
#include "database.h"

namespace core {

namespace {

// What tells a sealed credential from one an earlier version stored in clear.
constexpr std::string_view kSealedPrefix = "sealed:";

// The label ties a sealed value to its column. Sealing and opening must build the same one, so
// renaming a column here makes values already stored unreadable.
std::string labelOf(const char* column) { return std::string("hub_registration.") + column; }

// The destructor zeroes this copy of the key on every way out of the scope, including an exception
// from sealing or opening.
struct WipedKey {
    crypto::SealKey key;
    ~WipedKey() { sodium_memzero(key.data(), key.size()); }
};

// Absent and empty values come back unsealed, because saveRegistration gives them different
// meanings: absent keeps the stored credential, empty replaces it.
std::optional<std::string> sealCredential(DbSession& s, const char* column, const std::optional<std::string>& plain) {
    if (!plain || plain->empty()) return plain;
    const std::optional<crypto::SealKey> key = identity::libraryKey(s.databasePath(), true);
    WipedKey held{*key};
    return std::string(kSealedPrefix) + crypto::seal(held.key, labelOf(column), *plain);
}

// Nothing for a sealed value the library's key does not open (or with no key at all); a value
// stored in clear by an earlier version reads as it is until it is sealed.
std::optional<std::string> openCredential(DbSession& s, const char* column, const std::optional<std::string>& stored) {
    // A value shorter than the prefix, the empty one included, compares unequal and is returned
    // unchanged.
    if (!stored || stored->compare(0, kSealedPrefix.size(), kSealedPrefix) != 0) return stored;
    const std::optional<crypto::SealKey> key = identity::libraryKey(s.databasePath(), false);
    if (!key) return std::nullopt;
    WipedKey held{*key};
    return crypto::unseal(held.key, labelOf(column), stored->substr(kSealedPrefix.size()));
}

}  // namespace

// The session is held by reference and must outlive the store.
HubStore::HubStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

// A row whose credentials do not open still counts as a registration: the token then reads as ""
// and the recovery code as absent, while the other settings are returned as stored.
std::optional<HubRegistration> HubStore::registration() {
    Statement st(_session, "SELECT node_id, write_token, recovery_code, is_listed, requires_approval, accept_from,"
                           " allow_borrowing FROM hub_registration WHERE id = 1");
    if (!st.step()) return std::nullopt;
    HubRegistration r;
    r.config.nodeId = st.columnText(0);
    r.writeToken = openCredential(_session, "write_token", st.columnOptText(1)).value_or("");
    r.recoveryCode = openCredential(_session, "recovery_code", st.columnOptText(2));
    r.config.isListed = st.columnBool(3);
    r.config.requiresApproval = st.columnBool(4);
    r.config.acceptFrom = st.columnText(5);
    r.config.allowBorrowing = st.columnBool(6);
    return r;
}

void HubStore::saveRegistration(const corewire::CoreDirectoryConfig& c, const std::optional<std::string>& token,
                                const std::optional<std::string>& code) {
    // The update branch tests ?2 itself and not excluded.write_token, which the insert has already
    // turned from null into ''. Using excluded there would erase the stored token whenever the
    // caller passes none.
    Statement st(_session,
                 "INSERT INTO hub_registration (id, node_id, write_token, recovery_code, is_listed, requires_approval,"
                 " accept_from, allow_borrowing, updated_at) VALUES (1, ?1, COALESCE(?2, ''), ?3, ?4, ?5, ?6, ?7, ?8)"
                 " ON CONFLICT (id) DO UPDATE SET node_id = excluded.node_id,"
                 " write_token = COALESCE(?2, write_token), recovery_code = COALESCE(?3, recovery_code),"
                 " is_listed = excluded.is_listed, requires_approval = excluded.requires_approval,"
                 " accept_from = excluded.accept_from, allow_borrowing = excluded.allow_borrowing,"
                 " updated_at = excluded.updated_at");
    st.bindText(1, c.nodeId)
        .bindOptText(2, sealCredential(_session, "write_token", token))
        .bindOptText(3, sealCredential(_session, "recovery_code", code))
        .bindBool(4, c.isListed)
        .bindBool(5, c.requiresApproval)
        .bindText(6, c.acceptFrom)
        .bindBool(7, c.allowBorrowing)
        .bindText(8, _now());
    st.run();
}

// The rows of hub_seen are not touched by this statement, so events already marked stay marked.
void HubStore::forgetRegistration() { _session.exec("DELETE FROM hub_registration"); }

bool HubStore::sealPlainCredentials() {
    std::optional<std::string> token, code;
    {
        Statement st(_session, "SELECT write_token, recovery_code FROM hub_registration WHERE id = 1");
        if (!st.step()) return false;
        token = st.columnOptText(0);
        code = st.columnOptText(1);
    }
    const auto plain = [](const std::optional<std::string>& v) {
        return v && !v->empty() && v->compare(0, kSealedPrefix.size(), kSealedPrefix) != 0;
    };
    // One clear value is enough to go on. With a sealed token and a clear code, the token is
    // written back as it was and only the code is sealed; a second run then finds nothing to do
    // and returns false.
    if (!plain(token) && !plain(code)) return false;
    // Not a change of the user's: the operation log's triggers stay quiet.
    struct QuietTriggers {
        // The switch covers the whole connection, so it is tied to this scope. The destructor
        // turns triggers on even when the update throws.
        sqlite3* db;
        explicit QuietTriggers(sqlite3* d) : db(d) { sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr); }
        ~QuietTriggers() { sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr); }
    } quiet(_session.handle());
    Statement st(_session, "UPDATE hub_registration SET write_token = ?1, recovery_code = ?2 WHERE id = 1");
    st.bindText(1, plain(token) ? *sealCredential(_session, "write_token", token) : token.value_or(""))
        .bindOptText(2, plain(code) ? sealCredential(_session, "recovery_code", code) : code);
    st.run();
    // These strings may hold the credentials in clear, so their memory is overwritten before it is
    // released.
    if (token) sodium_memzero(token->data(), token->size());
    if (code) sodium_memzero(code->data(), code->size());
    return true;
}

void HubStore::forgetOtherNodes(const std::string& nodeId) {
    Statement clear(_session, "DELETE FROM hub_registration WHERE node_id <> ?1");
    clear.bindText(1, nodeId);
    clear.run();
}

bool HubStore::markSeen(const std::string& kind, const std::string& ref) {
    // The insert doubles as the test: a repeated event hits the conflict, changes no row and
    // yields false, so no separate lookup is needed.
    Statement seen(_session, "INSERT INTO hub_seen (kind, ref) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    seen.bindText(1, kind).bindText(2, ref);
    seen.run();
    return _session.changes() != 0;
}

std::vector<SharedCatalogEntry> HubStore::sharedCatalog() {
    std::vector<SharedCatalogEntry> out;
    // Grouping compares the ISBN text exactly, so "978-1" and "9781" remain two entries. The trim
    // only rules out blank values, and the ISBN settles the order of books added at the same time.
    Statement st(_session, "SELECT isbn, title, author, cover_url FROM books WHERE owned = 1 AND private = 0"
                           " AND isbn IS NOT NULL AND trim(isbn) <> '' GROUP BY isbn ORDER BY min(added_at), isbn");
    while (st.step()) out.push_back({st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnOptText(3)});
    return out;
}

}  // namespace core
