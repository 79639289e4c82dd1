/*
 * Stores accounts, their enrolled devices and the blobs those devices exchange in SQL tables that
 * the constructor creates. Emails are reduced to one spelling before they are stored, looked up or
 * hashed, and a device token is kept only as a hash. A caller first passes check(), which turns an
 * account id and a token into a device id; push() then records that id as the sender, and
 * blobsAfter() uses it to leave out the reader's own blobs. The methods rely on that order and do
 * not check the token again.
 */
#include "account_store.h"

#include <cstring>

#include "hub_sql.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace hub {

namespace {

using sql::utcNow;

// The text is twice as long as the byte count: 16 bytes give the 32 hex digits that the routes
// match for account and device ids.
std::string randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a closing NUL, hence the extra byte here and the pop_back that
    // drops it from the text.
    std::string out(bytes * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), raw.data(), raw.size());
    out.pop_back();
    return out;
}

// Unsalted on purpose of lookup: the same token must give the same text for check() to find it by
// equality. A fast hash is enough because the token is 32 random bytes, not something a person
// chose. Changing the hash would lock out every device already enrolled.
std::string tokenHash(const std::string& token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

}  // namespace

AccountStore::AccountStore(core::Database& db) : _db(db) {
    // Must come before the first random bytes are drawn. A repeated sodium_init returns 1, so only
    // a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    core::DbSession s = _db.session();
    s.exec(
        "CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE,"
        " key_salt TEXT NOT NULL, password_hash TEXT NOT NULL, wrapped_key TEXT NOT NULL,"
        " recovery_wrapped_key TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS account_devices (id TEXT PRIMARY KEY,"
        " account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, name TEXT NOT NULL,"
        " token_hash TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS account_blobs (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, device_id TEXT NOT NULL,"
        " lane TEXT NOT NULL, blob TEXT NOT NULL, received_at TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS account_blobs_account ON account_blobs (account_id, seq);"
        "CREATE TABLE IF NOT EXISTS account_secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);");
    {
        // The fresh value takes effect only on the first start. Later the row exists, the insert
        // is ignored and the select below reads the older secret, so decoys stay the same across
        // restarts.
        std::string fresh = randomHex(crypto_generichash_KEYBYTES);
        core::Statement put(s, "INSERT OR IGNORE INTO account_secrets (name, value) VALUES ('decoy', ?1)");
        put.bindText(1, fresh).step();
        sodium_memzero(fresh.data(), fresh.size());
    }
    core::Statement get(s, "SELECT value FROM account_secrets WHERE name = 'decoy'");
    if (!get.step()) throw std::runtime_error("the account secrets cannot be read");
    _decoySecret = get.columnText(0);
}

AccountStore::~AccountStore() = default;

std::string AccountStore::normalizeEmail(const std::string& email) {
    const auto first = email.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = email.find_last_not_of(" \t\r\n");
    std::string out = email.substr(first, last - first + 1);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Works in the caller's session, so that create() can include it in its transaction. The returned
// value is the only place where the token exists in clear; it cannot be read back from the table.
EnrolledDevice AccountStore::insertDevice(core::DbSession& s, const std::string& accountId,
                                          const std::string& deviceName) {
    EnrolledDevice d{accountId, randomHex(16), randomHex(32)};
    core::Statement st(
        s, "INSERT INTO account_devices (id, account_id, name, token_hash, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bindText(1, d.deviceId)
        .bindText(2, accountId)
        .bindText(3, deviceName)
        .bindText(4, tokenHash(d.deviceToken))
        .bindText(5, utcNow());
    st.step();
    return d;
}

std::optional<EnrolledDevice> AccountStore::create(const std::string& email, const std::string& keySalt,
                                                   const std::string& passwordHash, const std::string& wrappedKey,
                                                   const std::string& recoveryWrappedKey,
                                                   const std::string& deviceName) {
    core::DbSession s = _db.session();
    core::Transaction tx(s);
    {
        core::Statement exists(s, "SELECT 1 FROM accounts WHERE email = ?1");
        exists.bindText(1, normalizeEmail(email));
        // Nothing has been written yet at this point; the route answers the empty result with 409.
        if (exists.step()) return std::nullopt;
    }
    const std::string id = randomHex(16);
    const std::string now = utcNow();
    core::Statement st(
        s,
        "INSERT INTO accounts (id, email, key_salt, password_hash, wrapped_key, recovery_wrapped_key,"
        " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
    st.bindText(1, id)
        .bindText(2, normalizeEmail(email))
        .bindText(3, keySalt)
        .bindText(4, passwordHash)
        .bindText(5, wrappedKey);
    // Parameter 7 appears twice in the statement, so a new account starts with equal created_at
    // and updated_at.
    st.bindText(6, recoveryWrappedKey).bindText(7, now).step();
    EnrolledDevice d = insertDevice(s, id, deviceName);
    tx.commit();
    return d;
}

std::optional<AccountKeys> AccountStore::keysByEmail(const std::string& email) {
    core::DbSession s = _db.session();
    core::Statement st(s, "SELECT id, key_salt, wrapped_key, password_hash FROM accounts WHERE email = ?1");
    st.bindText(1, normalizeEmail(email));
    if (!st.step()) return std::nullopt;
    // Filled by position, and all four are texts: reordering the columns would compile, yet could
    // put the password hash where login takes the wrapped key it sends out.
    return AccountKeys{st.columnText(0), st.columnText(1), st.columnText(2), st.columnText(3)};
}

// Derives the id and salt from the stored secret and the normalized address, so repeated questions
// and other spellings get the same answer without a row being written. The wrapped key and
// password hash stay empty, as prelogin shows neither.
AccountKeys AccountStore::decoyKeys(const std::string& email) {
    const std::string address = normalizeEmail(email);
    const auto derive = [&](const char* purpose, size_t bytes) {
        std::vector<unsigned char> out(bytes);
        crypto_generichash_state state;
        crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(_decoySecret.data()),
                                _decoySecret.size(), out.size());
        // The purpose makes the id and the salt differ for one address; its closing NUL is hashed
        // too, as a separator from the address that follows.
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(purpose), std::strlen(purpose) + 1);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(address.data()), address.size());
        crypto_generichash_final(&state, out.data(), out.size());
        return out;
    };
    const auto id = derive("account id", 16);
    std::string idHex(id.size() * 2 + 1, '\0');
    sodium_bin2hex(idHex.data(), idHex.size(), id.data(), id.size());
    idHex.pop_back();
    const auto salt = derive("key salt", crypto_pwhash_SALTBYTES);
    std::string saltText(sodium_base64_encoded_len(salt.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(saltText.data(), saltText.size(), salt.data(), salt.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the closing NUL: 16 salt bytes need 25 characters of buffer and
    // leave a text of 24.
    saltText.resize(std::strlen(saltText.c_str()));
    return AccountKeys{idHex, saltText, {}, {}};
}

std::optional<EnrolledDevice> AccountStore::addDevice(const std::string& accountId, const std::string& deviceName) {
    core::DbSession s = _db.session();
    // Both counts come in a single row, present even when nothing matches. An unknown account
    // reads 0 and is refused just like a full one, so the caller cannot tell the two apart.
    core::Statement count(
        s, "SELECT (SELECT count(*) FROM accounts WHERE id = ?1), count(*) FROM account_devices WHERE account_id = ?1");
    count.bindText(1, accountId);
    count.step();
    if (count.columnInt64(0) == 0 || count.columnInt64(1) >= kMaxDevices) return std::nullopt;
    return insertDevice(s, accountId, deviceName);
}

// The account is looked up before the token, which lets the routes answer 404 and 401 separately.
// A token enrolled in another account is refused, since both must match in one row. `deviceId` may
// be null and is written only when access is granted.
DeviceAccess AccountStore::check(const std::string& accountId, const std::string& token, std::string* deviceId) {
    core::DbSession s = _db.session();
    core::Statement account(s, "SELECT 1 FROM accounts WHERE id = ?1");
    account.bindText(1, accountId);
    if (!account.step()) return DeviceAccess::UnknownAccount;
    if (token.empty()) return DeviceAccess::Refused;
    core::Statement st(s, "SELECT id FROM account_devices WHERE account_id = ?1 AND token_hash = ?2");
    st.bindText(1, accountId).bindText(2, tokenHash(token));
    if (!st.step()) return DeviceAccess::Refused;
    if (deviceId) *deviceId = st.columnText(0);
    return DeviceAccess::Granted;
}

std::vector<AccountDevice> AccountStore::devices(const std::string& accountId) {
    core::DbSession s = _db.session();
    // Devices created at the same recorded time are ordered by rowid, so the list does not change
    // between calls.
    core::Statement st(
        s, "SELECT id, name, created_at FROM account_devices WHERE account_id = ?1 ORDER BY created_at, rowid");
    st.bindText(1, accountId);
    std::vector<AccountDevice> out;
    while (st.step()) out.push_back({st.columnText(0), st.columnText(1), st.columnText(2)});
    return out;
}

// Matching the account as well keeps a device from removing those of another account. The token
// hash goes with the row, so the next check() refuses that device, while the blobs it pushed stay
// for the others.
bool AccountStore::removeDevice(const std::string& accountId, const std::string& deviceId) {
    core::DbSession s = _db.session();
    core::Statement st(s, "DELETE FROM account_devices WHERE account_id = ?1 AND id = ?2");
    st.bindText(1, accountId).bindText(2, deviceId).step();
    return s.changes() > 0;
}

// Salt, hash and wrapped key change in one statement because they belong to the same passphrase.
// The recovery-wrapped key and the enrolled devices are left as they are, and an unknown id
// changes nothing.
void AccountStore::replaceKeys(const std::string& accountId, const std::string& keySalt,
                               const std::string& passwordHash, const std::string& wrappedKey) {
    core::DbSession s = _db.session();
    core::Statement st(
        s, "UPDATE accounts SET key_salt = ?2, password_hash = ?3, wrapped_key = ?4, updated_at = ?5 WHERE id = ?1");
    st.bindText(1, accountId)
        .bindText(2, keySalt)
        .bindText(3, passwordHash)
        .bindText(4, wrappedKey)
        .bindText(5, utcNow())
        .step();
}

// AUTOINCREMENT never reuses a number, so a reader's last seq remains a valid place to continue
// from. The numbering is shared by all accounts, so gaps within one account are normal.
int64_t AccountStore::push(const std::string& accountId, const std::string& deviceId, const std::string& lane,
                           const std::string& blob) {
    core::DbSession s = _db.session();
    core::Statement st(
        s, "INSERT INTO account_blobs (account_id, device_id, lane, blob, received_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bindText(1, accountId).bindText(2, deviceId).bindText(3, lane).bindText(4, blob).bindText(5, utcNow()).step();
    return s.lastInsertRowId();
}

std::vector<SyncBlob> AccountStore::blobsAfter(const std::string& accountId, const std::string& exceptDevice,
                                               int64_t after, int limit, bool* hasMore) {
    core::DbSession s = _db.session();
    // The size first, so that a blob past the page is never read.
    core::Statement st(s,
                       "SELECT seq, device_id, lane, length(CAST(blob AS BLOB)), blob FROM account_blobs"
                       " WHERE account_id = ?1 AND seq > ?2 AND device_id <> ?3 ORDER BY seq LIMIT ?4");
    // One row beyond the limit is asked for to learn whether more follow: with a limit of 100, a
    // 101st row sets `hasMore` and is not returned.
    st.bindText(1, accountId).bindInt64(2, after).bindText(3, exceptDevice).bindInt64(4, limit + 1);
    std::vector<SyncBlob> out;
    size_t bytes = 0;
    *hasMore = false;
    while (st.step()) {
        const auto size = static_cast<size_t>(st.columnInt64(3));
        // The first blob is taken whatever its size; otherwise a reader could never get past an
        // oversized one. With a 4 MiB page, blobs of 3 and 2 MiB come in two calls: the second
        // would make 5, so it waits for the call whose `after` is the first one's seq.
        if (out.size() == static_cast<size_t>(limit) || (!out.empty() && bytes + size > kMaxPageBytes)) {
            *hasMore = true;
            break;
        }
        bytes += size;
        out.push_back({st.columnInt64(0), st.columnText(1), st.columnText(2), st.columnText(4)});
    }
    return out;
}

}  // namespace hub
