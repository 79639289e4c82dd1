/*
 * Keeps mailboxes and their messages in two SQLite tables, working through a database session
 * opened per call. A mailbox is opened by tokens of which only hashes are stored: create writes
 * them, and checkRead and checkWrite compare against them through check. deposit, messagesAfter
 * and the two removals take no token, so access has to be settled before they are called. A
 * message's seq ties the rest together: deposit hands it out, messagesAfter pages by it, and
 * removeThrough deletes up to it.
 */
#include "mailbox_store.h"

#include "hub_sql.h"

#include <sodium.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace hub {

namespace {

using sql::utcNow;

}  // namespace

MailboxStore::MailboxStore(core::Database& db) : _db(db) {
    // sodium_init gives 1 when the library is already running, so only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    core::DbSession s = _db.session();
    s.exec(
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
        // SQLite has no IF NOT EXISTS for adding a column, and adding it twice is an error, so the
        // column is looked up first. A new database takes the ALTER too, since the CREATE TABLE
        // above leaves the column out.
        core::Statement st(s, "SELECT 1 FROM pragma_table_info('messages') WHERE name = 'payload_bytes'");
        sized = st.step();
    }
    if (!sized) s.exec("ALTER TABLE messages ADD COLUMN payload_bytes INTEGER NOT NULL DEFAULT 0;");
}

MailboxStore::~MailboxStore() = default;

// An unkeyed 32-byte hash written as 64 hex digits, plus the terminator that sodium_bin2hex adds.
// The same token has to give the same text for good: a change here would stop stored mailboxes
// from matching their tokens.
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
    core::DbSession s = _db.session();
    const std::string readHash = tokenHash(readToken);
    {
        core::Statement st(s, "SELECT read_hash FROM mailboxes WHERE id = ?1");
        st.bindText(1, mailboxId);
        if (st.step()) {
            const std::string stored = st.columnText(0);
            // The sizes are compared first because sodium_memcmp reads the same length from both
            // sides. It takes the same time wherever the two differ.
            if (stored.size() != readHash.size() || sodium_memcmp(stored.data(), readHash.data(), stored.size()) != 0) {
                return Created::Taken;
            }
            // Messages and created_at stay as they are; the former write token stops matching from
            // here on.
            core::Statement up(s, "UPDATE mailboxes SET write_hash = ?2 WHERE id = ?1");
            up.bindText(1, mailboxId).bindText(2, tokenHash(writeToken));
            up.step();
            return Created::Updated;
        }
    }
    core::Statement st(s, "INSERT INTO mailboxes (id, read_hash, write_hash, created_at) VALUES (?1, ?2, ?3, ?4)");
    st.bindText(1, mailboxId).bindText(2, readHash).bindText(3, tokenHash(writeToken)).bindText(4, utcNow());
    st.step();
    return Created::New;
}

Access MailboxStore::check(const std::string& mailboxId, const std::string& token, const char* column) {
    core::DbSession s = _db.session();
    // A column name cannot be bound as a parameter, so it is pasted into the SQL. It must stay a
    // literal from checkRead or checkWrite, never caller input.
    const std::string sql = std::string("SELECT ") + column + " FROM mailboxes WHERE id = ?1";
    core::Statement st(s, sql.c_str());
    st.bindText(1, mailboxId);
    if (!st.step()) return Access::UnknownMailbox;
    const std::string stored = st.columnText(0);
    const std::string given = tokenHash(token);
    // An empty token hashes like any other, so without this test it would open a mailbox created
    // with one.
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
    core::DbSession s = _db.session();
    {
        // An aggregate gives one row even for an empty mailbox, where sum is NULL and coalesce
        // makes it 0.
        core::Statement st(s, "SELECT count(*), coalesce(sum(payload_bytes), 0) FROM messages WHERE mailbox_id = ?1");
        st.bindText(1, mailboxId);
        st.step();
        if (st.columnInt64(0) >= kMaxMessages) return std::nullopt;
        // An exact fit is accepted: with the default 64 MiB and 62 MiB held, 2 MiB goes in and one
        // byte more is refused.
        if (static_cast<size_t>(st.columnInt64(1)) + payload.size() > _byteQuota) return std::nullopt;
    }
    core::Statement st(
        s, "INSERT INTO messages (mailbox_id, payload, received_at, payload_bytes) VALUES (?1, ?2, ?3, ?4)");
    st.bindText(1, mailboxId)
        .bindText(2, payload)
        .bindText(3, utcNow())
        .bindInt64(4, static_cast<int64_t>(payload.size()));
    st.step();
    // seq is the table's rowid. AUTOINCREMENT never reuses one, so a reader's position stays valid
    // after deletions.
    return s.lastInsertRowId();
}

std::vector<MailboxMessage> MailboxStore::messagesAfter(const std::string& mailboxId, int64_t after, int limit,
                                                        bool* hasMore) {
    core::DbSession s = _db.session();
    // The cast makes length count bytes instead of characters; payload_bytes would be 0 for older
    // messages.
    core::Statement st(s,
                       "SELECT seq, length(CAST(payload AS BLOB)), payload, received_at FROM messages"
                       " WHERE mailbox_id = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3");
    // One row beyond the limit is asked for, to learn whether more wait without a second query.
    st.bindText(1, mailboxId).bindInt64(2, after).bindInt64(3, limit + 1);
    std::vector<MailboxMessage> out;
    size_t bytes = 0;
    bool more = false;
    while (st.step()) {
        const auto size = static_cast<size_t>(st.columnInt64(1));
        // With a limit of 2 and three messages waiting, the third row finds two taken, sets more
        // and is left out. The byte test skips an empty page, so an oversized first message still
        // gets through and the reader can move past it.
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
    core::DbSession s = _db.session();
    core::Statement st(s, "DELETE FROM messages WHERE mailbox_id = ?1 AND seq <= ?2");
    st.bindText(1, mailboxId).bindInt64(2, through);
    st.step();
    return s.changes();
}

// The messages go through ON DELETE CASCADE, which SQLite applies only while foreign keys are
// enabled on the connection.
void MailboxStore::removeMailbox(const std::string& mailboxId) {
    core::DbSession s = _db.session();
    core::Statement st(s, "DELETE FROM mailboxes WHERE id = ?1");
    st.bindText(1, mailboxId);
    st.step();
}

}  // namespace hub
