#include "mailbox_store.h"

#include "hub_sql.h"

#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace hub {

namespace {

using Stmt = sql::Stmt;
using sql::exec;
using sql::utcNow;

}  // namespace

MailboxStore::MailboxStore(const std::filesystem::path& dbPath) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    _db = hub::sql::openDatabase(dbPath);
    exec(_db,
         "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"
         "CREATE TABLE IF NOT EXISTS mailboxes (id TEXT PRIMARY KEY, read_hash TEXT NOT NULL,"
         " write_hash TEXT NOT NULL, created_at TEXT NOT NULL);"
         "CREATE TABLE IF NOT EXISTS messages (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
         " mailbox_id TEXT NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE, payload TEXT NOT NULL,"
         " received_at TEXT NOT NULL);"
         "CREATE INDEX IF NOT EXISTS messages_mailbox ON messages (mailbox_id, seq);");
    // Each message's size, so that a mailbox's total is summed without reading its payloads.
    // Messages kept from before count as empty.
    bool sized = false;
    {
        Stmt st(_db, "SELECT 1 FROM pragma_table_info('messages') WHERE name = 'payload_bytes'");
        sized = st.step();
    }
    if (!sized) exec(_db, "ALTER TABLE messages ADD COLUMN payload_bytes INTEGER NOT NULL DEFAULT 0;");
}

MailboxStore::~MailboxStore() { sqlite3_close(_db); }

std::string MailboxStore::tokenHash(const std::string& token) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

MailboxStore::Created MailboxStore::create(const std::string& mailboxId, const std::string& readToken,
                                           const std::string& writeToken) {
    std::lock_guard lock(_mutex);
    const std::string readHash = tokenHash(readToken);
    {
        Stmt st(_db, "SELECT read_hash FROM mailboxes WHERE id = ?1");
        st.text(1, mailboxId);
        if (st.step()) {
            const std::string stored = st.columnText(0);
            if (stored.size() != readHash.size() || sodium_memcmp(stored.data(), readHash.data(), stored.size()) != 0) {
                return Created::Taken;
            }
            Stmt up(_db, "UPDATE mailboxes SET write_hash = ?2 WHERE id = ?1");
            up.text(1, mailboxId).text(2, tokenHash(writeToken));
            up.step();
            return Created::Updated;
        }
    }
    Stmt st(_db, "INSERT INTO mailboxes (id, read_hash, write_hash, created_at) VALUES (?1, ?2, ?3, ?4)");
    st.text(1, mailboxId).text(2, readHash).text(3, tokenHash(writeToken)).text(4, utcNow());
    st.step();
    return Created::New;
}

Access MailboxStore::check(const std::string& mailboxId, const std::string& token, const char* column) {
    std::lock_guard lock(_mutex);
    const std::string sql = std::string("SELECT ") + column + " FROM mailboxes WHERE id = ?1";
    Stmt st(_db, sql.c_str());
    st.text(1, mailboxId);
    if (!st.step()) return Access::UnknownMailbox;
    const std::string stored = st.columnText(0);
    const std::string given = tokenHash(token);
    if (token.empty() || stored.size() != given.size() ||
        sodium_memcmp(stored.data(), given.data(), stored.size()) != 0) {
        return Access::Refused;
    }
    return Access::Granted;
}

Access MailboxStore::checkRead(const std::string& mailboxId, const std::string& readToken) {
    return check(mailboxId, readToken, "read_hash");
}

Access MailboxStore::checkWrite(const std::string& mailboxId, const std::string& writeToken) {
    return check(mailboxId, writeToken, "write_hash");
}

std::optional<int64_t> MailboxStore::deposit(const std::string& mailboxId, const std::string& payload) {
    std::lock_guard lock(_mutex);
    {
        Stmt st(_db, "SELECT count(*), coalesce(sum(payload_bytes), 0) FROM messages WHERE mailbox_id = ?1");
        st.text(1, mailboxId);
        st.step();
        if (st.columnInt64(0) >= kMaxMessages) return std::nullopt;
        if (static_cast<size_t>(st.columnInt64(1)) + payload.size() > _byteQuota) return std::nullopt;
    }
    Stmt st(_db, "INSERT INTO messages (mailbox_id, payload, received_at, payload_bytes) VALUES (?1, ?2, ?3, ?4)");
    st.text(1, mailboxId).text(2, payload).text(3, utcNow()).int64(4, static_cast<int64_t>(payload.size()));
    st.step();
    return sqlite3_last_insert_rowid(_db);
}

std::vector<MailboxMessage> MailboxStore::messagesAfter(const std::string& mailboxId, int64_t after, int limit,
                                                        bool* hasMore) {
    std::lock_guard lock(_mutex);
    Stmt st(_db,
            "SELECT seq, length(CAST(payload AS BLOB)), payload, received_at FROM messages"
            " WHERE mailbox_id = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3");
    st.text(1, mailboxId).int64(2, after).int64(3, limit + 1);
    std::vector<MailboxMessage> out;
    size_t bytes = 0;
    bool more = false;
    while (st.step()) {
        const auto size = static_cast<size_t>(st.columnInt64(1));
        if (out.size() == static_cast<size_t>(limit) || (!out.empty() && bytes + size > kMaxPageBytes)) {
            more = true;
            break;
        }
        bytes += size;
        out.push_back({st.columnInt64(0), st.columnText(2), st.columnText(3)});
    }
    if (hasMore) *hasMore = more;
    return out;
}

int64_t MailboxStore::removeThrough(const std::string& mailboxId, int64_t through) {
    std::lock_guard lock(_mutex);
    Stmt st(_db, "DELETE FROM messages WHERE mailbox_id = ?1 AND seq <= ?2");
    st.text(1, mailboxId).int64(2, through);
    st.step();
    return sqlite3_changes(_db);
}

void MailboxStore::removeMailbox(const std::string& mailboxId) {
    std::lock_guard lock(_mutex);
    Stmt st(_db, "DELETE FROM mailboxes WHERE id = ?1");
    st.text(1, mailboxId);
    st.step();
}

}  // namespace hub
