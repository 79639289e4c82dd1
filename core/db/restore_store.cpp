/*
 * Brings the contents of an archived SQLite database, attached under the name arc, into the
 * database open as main. For a full copy, archivedTables() lists what the archive holds,
 * tableCopies() turns that into one plan per table, checkTypes() reads a plan's values and
 * copyTable() writes them. mergeArchivedRows() is the other way in and only adds what main lacks.
 * RestoreStore works on one shared session, so arc must be attached before any method that reads
 * it. ArchiveIntegrityCheck has its own connection and thread, so it can run beside that work.
 */
#include "restore_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "core/net/peer_client.h"
#include "corewire/relay_protocol.h"
#include "database.h"
#include "peers_store.h"
#include "sql_text.h"

namespace core {

namespace {

// The storage classes a value may have in a column of the core's declared type (SQLite's
// affinity rules); empty when any will do.
std::vector<std::string> allowedRestoreTypes(std::string declared) {
    // Declared types are matched in upper case, so "text" and "TEXT" count alike. The cast matters
    // because toupper is undefined for negative char values.
    for (char& c : declared) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto has = [&](const char* part) { return declared.find(part) != std::string::npos; };
    // The first match wins: "INTEGER" gives integer and real, "VARCHAR(20)" contains CHAR and
    // gives text, and "NUMERIC" matches nothing and falls through to the last line.
    if (has("INT") || has("REAL") || has("FLOA") || has("DOUB")) return {"integer", "real"};
    if (has("CHAR") || has("CLOB") || has("TEXT")) return {"text"};
    if (has("BLOB") || declared.empty()) return {};
    return {"integer", "real", "text"};
}

// An empty list stays empty, which tableCopies() takes to mean that the column needs no check.
std::vector<int> restoreStorageClasses(const std::vector<std::string>& types) {
    std::vector<int> out;
    for (const std::string& t : types) {
        if (t == "integer") out.push_back(SQLITE_INTEGER);
        if (t == "real") out.push_back(SQLITE_FLOAT);
        if (t == "text") out.push_back(SQLITE_TEXT);
    }
    return out;
}

// A connection of its own to an archived database attached as "arc": nothing of its schema runs
// (no trusted schema, views or triggers) and it is never opened as main. Null when it fails.
sqlite3* openArchivedReader(const std::string& path) {
    sqlite3* db = nullptr;
    // The main database here is an empty one in memory. SQLITE_OPEN_CREATE is left out, and
    // attached files follow the same flags, so a missing archive fails to attach instead of being
    // created empty.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so it is closed here too; closing
        // null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // These switches are set before the ATTACH so that they already hold when the archive's schema
    // is first read.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_stmt* st = nullptr;
    const bool ok = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS arc", -1, &st, nullptr) == SQLITE_OK &&
                    sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                    sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!ok) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// Runs `sql` (fixed text) on `db`: the first column of its first row, or nullopt for no row;
// throws on failure.
std::optional<std::string> firstArchivedValue(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw DbError("archive database is unreadable");
    }
    const int rc = sqlite3_step(st);
    std::optional<std::string> out;
    if (rc == SQLITE_ROW) {
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied
        // first. An SQL NULL becomes an empty string, distinct from nullopt for no row.
        const unsigned char* text = sqlite3_column_text(st, 0);
        out = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(st);
    // The error is raised only after the statement is finalized, so a throw leaks nothing.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw DbError("archive database is unreadable");
    return out;
}

}  // namespace

// The two switches belong to the whole connection, not to arc alone, so views of main are disabled
// as well. The mapping limit of 1073741824 bytes (1 GiB) can only be set once arc exists.
void RestoreStore::attachForReading(const std::filesystem::path& archived) {
    sqlite3* handle = _session.handle();
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    attach(archived);
    _session.exec("PRAGMA arc.mmap_size = 1073741824");
}

// The path is bound as a parameter, so quotes in it need no escaping. A second attach without
// detach() in between fails, because the name arc is taken.
void RestoreStore::attach(const std::filesystem::path& archived) {
    Statement attach(_session, "ATTACH DATABASE ?1 AS arc");
    attach.bindText(1, archived.string());
    attach.run();
}

// SQLite refuses to detach while a transaction or an unfinished statement still uses arc.
void RestoreStore::detach() { _session.exec("DETACH DATABASE arc"); }

std::map<std::string, ArchivedTable> RestoreStore::archivedTables() {
    std::map<std::string, ArchivedTable> out;
    std::vector<std::string> names;
    {
        // The escaped underscore is literal, so only names that really start with "sqlite_" are
        // left out. Virtual tables also have type 'table' and can only be told apart by their SQL
        // text.
        Statement st(_session, "SELECT name FROM arc.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                               " AND sql NOT LIKE 'CREATE VIRTUAL%'");
        while (st.step()) names.push_back(st.columnText(0));
    }
    for (const std::string& name : names) {
        ArchivedTable t;
        // In table_xinfo a non-zero hidden value marks generated columns and the hidden columns of
        // virtual tables.
        Statement st(_session, "SELECT name FROM pragma_table_xinfo(?1, 'arc') WHERE hidden = 0");
        st.bindText(1, name);
        while (st.step()) t.columns.insert(st.columnText(0));
        out.emplace(name, std::move(t));
    }
    return out;
}

std::optional<std::string> RestoreStore::archivedSchemaVersion() {
    Statement st(_session, "SELECT value FROM arc.meta WHERE key = 'schema_version'");
    if (!st.step()) return std::nullopt;
    return st.columnText(0);
}

std::vector<std::string> RestoreStore::mainTables() {
    std::vector<std::string> tables;
    Statement st(_session, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                           " ORDER BY rowid");
    while (st.step()) tables.push_back(st.columnText(0));
    return tables;
}

// A table that the schema lacks gives no rows and so an empty list; mergeArchivedRows() uses this
// to see that the archive doesn't have a table.
std::vector<std::string> RestoreStore::columns(const std::string& schema, const std::string& table) {
    std::vector<std::string> out;
    Statement st(_session, "SELECT name FROM pragma_table_info(?1, ?2)");
    st.bindText(1, table);
    st.bindText(2, schema);
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

// The plan follows main's tables and columns, so whatever only the archive has is ignored. A table
// with no column in common gets no plan, so the column list of a plan is never empty.
std::vector<TableCopy> RestoreStore::tableCopies(const std::map<std::string, ArchivedTable>& archivedSet) {
    const std::vector<std::string> tables = mainTables();
    std::vector<TableCopy> out;
    for (const std::string& table : tables) {
        const auto found = archivedSet.find(table);
        if (found == archivedSet.end()) continue;
        TableCopy c{table, {}, {}};
        Statement cols(_session, "SELECT name, type FROM pragma_table_info(?1, 'main')");
        cols.bindText(1, table);
        while (cols.step()) {
            const std::string column = cols.columnText(0);
            if (!found->second.columns.count(column)) continue;
            const std::string q = quotedIdentifier(column);
            c.list += (c.list.empty() ? "" : ", ") + q;
            // The type is the one main declares, not the one the archive claims. A BLOB column is
            // still copied but gets no entry in typed.
            std::vector<int> classes = restoreStorageClasses(allowedRestoreTypes(cols.columnText(1)));
            if (!classes.empty()) c.typed.emplace_back(q, std::move(classes));
        }
        if (!c.list.empty()) out.push_back(std::move(c));
    }
    return out;
}

// A plain column read, several times cheaper than typeof() tests in SQL over a large library.
RestoreStore::TypeCheck RestoreStore::checkTypes(const TableCopy& c) {
    if (c.typed.empty()) return TypeCheck::Fine;
    std::string list;
    // Column i of this SELECT is entry i of typed; the loop below relies on that order.
    for (const auto& [q, classes] : c.typed) list += (list.empty() ? "" : ", ") + q;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT " + list + " FROM arc." + quotedIdentifier(c.table);
    if (sqlite3_prepare_v2(_session.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return TypeCheck::Unreadable;
    }
    const int n = static_cast<int>(c.typed.size());
    int rc = SQLITE_ROW;
    bool wrong = false;
    // Reading stops at the first wrong value. If stepping fails instead, rc keeps the error code
    // and the result is Unreadable.
    while (!wrong && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int i = 0; i < n && !wrong; ++i) {
            const int type = sqlite3_column_type(st, i);
            if (type == SQLITE_NULL) continue;
            const std::vector<int>& allowed = c.typed[static_cast<size_t>(i)].second;
            wrong = std::find(allowed.begin(), allowed.end(), type) == allowed.end();
        }
    }
    sqlite3_finalize(st);
    if (wrong) return TypeCheck::WrongType;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return TypeCheck::Unreadable;
    return TypeCheck::Fine;
}

// REPLACE removes a row of main that clashes on any unique key, not just the primary one. With
// foreign keys on, that removal would cascade, for instance from a book to its copies, hence
// pauseTriggersAndForeignKeys().
void RestoreStore::copyTable(const TableCopy& c) {
    // main keeps its own schema_version, since its tables have the layout of that version and not
    // of the archive's.
    const std::string where = c.table == "meta" ? " WHERE key <> 'schema_version'" : "";
    Statement copy(_session, "INSERT OR REPLACE INTO main." + quotedIdentifier(c.table) + " (" + c.list +
                                 ") SELECT " + c.list + " FROM arc." + quotedIdentifier(c.table) + where);
    copy.run();
}

// SQLite ignores a change of foreign_keys inside a transaction, so this must be called before one
// begins, and the counterpart after it ends.
void RestoreStore::pauseTriggersAndForeignKeys() {
    sqlite3_db_config(_session.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    _session.exec("PRAGMA foreign_keys = OFF");
}

// Both are switched on whatever their state was before the pause.
void RestoreStore::resumeTriggersAndForeignKeys() {
    _session.exec("PRAGMA foreign_keys = ON");
    sqlite3_db_config(_session.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

// Shelves are a tree whose siblings have distinct names: an archived shelf that has a namesake
// under the same parent becomes that shelf.
void RestoreStore::mergeTags() {
    struct Tag {
        std::string id, name, created, updated;
        std::optional<std::string> parent;
    };
    std::vector<Tag> pending;
    {
        Statement st(_session, "SELECT id, name, parent_id, created_at, updated_at FROM arc.tags");
        while (st.step()) pending.push_back({st.columnText(0), st.columnText(1), st.columnText(3), st.columnText(4),
                                             st.columnOptText(2)});
    }
    // Maps the id of an archived shelf to the id it has in main, which differs when a namesake
    // took its place.
    std::map<std::string, std::string> mapped;
    // Parents before children; a parent missing from the archive makes its child a root.
    for (size_t rounds = 0; !pending.empty() && rounds <= pending.size() + 1; ++rounds) {
        std::vector<Tag> later;
        for (Tag& t : pending) {
            std::optional<std::string> parent;
            if (t.parent) {
                const auto it = mapped.find(*t.parent);
                // The parent has no place in main yet, so the shelf waits for the next round.
                if (it == mapped.end()) {
                    later.push_back(t);
                    continue;
                }
                parent = it->second;
            }
            // A shelf with the same id goes before a namesake. An example: the archive has root
            // "Fiction" with id A, and main has it with id B. A is mapped to B, and archived
            // children of A are then looked up and inserted under B.
            Statement same(_session, "SELECT id FROM main.tags WHERE id = ?1 OR (COALESCE(parent_id, '') = ?2 AND name = ?3)"
                                     " ORDER BY id = ?1 DESC LIMIT 1");
            same.bindText(1, t.id).bindText(2, parent.value_or("")).bindText(3, t.name);
            if (same.step()) {
                mapped[t.id] = same.columnText(0);
                continue;
            }
            Statement ins(_session, "INSERT INTO main.tags (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
            ins.bindText(1, t.id).bindText(2, t.name).bindOptText(3, parent).bindText(4, t.created).bindText(5, t.updated);
            ins.run();
            mapped[t.id] = t.id;
        }
        // A round that placed nothing shows that waiting won't help: a parent is absent or the
        // parents form a loop. The shelves left become roots.
        if (later.size() == pending.size()) {
            for (Tag& t : later) t.parent.reset();
        }
        pending = std::move(later);
    }
}

void RestoreStore::mergeArchivedRows() {
    // Rows of these tables are never taken over, so a merge leaves main's schema version, logins
    // and account state as they are.
    static const std::set<std::string> kSkipped = {"meta", "users", "auth_sessions", "login_failures",
                                                   "sqlite_sequence", "metadata_fill_journal",
                                                   "account_state", "account_pairing", "account_changes"};
    const std::vector<std::string> tables = mainTables();
    Transaction tx(_session);
    // Rows may now arrive before the rows they refer to. The check happens at commit, so a
    // reference still dangling then makes the whole merge fail. SQLite clears this setting when
    // the transaction ends.
    _session.exec("PRAGMA defer_foreign_keys = ON");
    for (const std::string& table : tables) {
        if (kSkipped.count(table)) continue;
        const std::vector<std::string> archived = columns("arc", table);
        if (archived.empty()) continue;
        const std::set<std::string> have(archived.begin(), archived.end());
        // A note counts as present when book, text and creation time agree, so merging the same
        // archive twice doesn't double it.
        if (table == "book_notes") {
            // Notes are numbered per database: the archived ones get new numbers.
            _session.exec("INSERT INTO main.book_notes (book_id, content, page, created_at, updated_at)"
                          " SELECT a.book_id, a.content, a.page, a.created_at, a.updated_at FROM arc.book_notes a"
                          " WHERE NOT EXISTS (SELECT 1 FROM main.book_notes m WHERE m.book_id = a.book_id"
                          " AND m.content = a.content AND m.created_at = a.created_at)");
            continue;
        }
        if (table == "tags") {
            mergeTags();
            continue;
        }
        std::string list;
        // Only columns known to both sides are named; a column that an older archive lacks gets
        // main's default.
        for (const std::string& c : columns("main", table)) {
            if (!have.count(c)) continue;
            if (!list.empty()) list += ", ";
            list += quotedIdentifier(c);
        }
        if (list.empty()) continue;
        // IGNORE passes over rows that clash with a unique key or another row constraint, but not
        // over foreign key violations.
        const std::string sql = "INSERT OR IGNORE INTO main." + quotedIdentifier(table) + " (" + list + ") SELECT " + list +
                                " FROM arc." + quotedIdentifier(table);
        Statement st(_session, sql);
        st.run();
    }
    tx.commit();
}

void RestoreStore::dropMalformedRelayFields() {
    namespace relay = corewire::relay;
    // The length is tested first, so an address of 501 bytes is refused without being parsed.
    const auto relayAddress = [](const std::string& url) { return url.size() <= 500 && net::parsePeerUrl(url).has_value(); };
    struct PeerRelay {
        int64_t id;
        std::optional<std::string> url, mailbox, token;
    };
    std::vector<PeerRelay> peers;
    {
        Statement st(_session, "SELECT id, relay_url, relay_mailbox_id, relay_write_token FROM main.peers");
        while (st.step()) peers.push_back({st.columnInt64(0), st.columnOptText(1), st.columnOptText(2), st.columnOptText(3)});
    }
    Transaction tx(_session);
    for (const PeerRelay& p : peers) {
        // Each field of a peer is judged alone: a malformed token is cleared while a good address
        // stays. A field that was null stays null, so it doesn't cause an update.
        const auto keep = [](const std::optional<std::string>& v, bool wellFormed) { return v && wellFormed ? v : std::nullopt; };
        const auto url = keep(p.url, p.url && relayAddress(*p.url));
        const auto mailbox = keep(p.mailbox, p.mailbox && relay::isMailboxId(*p.mailbox));
        const auto token = keep(p.token, p.token && relay::isMailboxToken(*p.token));
        if (url == p.url && mailbox == p.mailbox && token == p.token) continue;
        Statement up(_session, "UPDATE main.peers SET relay_url = ?2, relay_mailbox_id = ?3, relay_write_token = ?4 WHERE id = ?1");
        up.bindInt64(1, p.id).bindOptText(2, url).bindOptText(3, mailbox).bindOptText(4, token);
        up.run();
    }
    bool ownWellFormed = true;
    {
        Statement st(_session, "SELECT relay_url, mailbox_id, write_token FROM main.relay_config");
        while (st.step()) {
            // Unlike a peer's fields, these stand or fall together: one malformed value removes
            // the whole row below.
            ownWellFormed = ownWellFormed && relayAddress(st.columnText(0)) && relay::isMailboxId(st.columnText(1)) &&
                            relay::isMailboxToken(st.columnText(2));
        }
    }
    if (!ownWellFormed) _session.exec("DELETE FROM main.relay_config");
    bool readTokenWellFormed = true;
    {
        Statement st(_session, "SELECT value FROM main.meta WHERE key = 'relay_read_token'");
        if (st.step()) readTokenWellFormed = relay::isMailboxToken(st.columnText(0));
    }
    if (!readTokenWellFormed) _session.exec("DELETE FROM main.meta WHERE key = 'relay_read_token'");
    tx.commit();
}

void RestoreStore::returnPeersToPending() {
    pauseTriggersAndForeignKeys();
    try {
        // The WHERE clause leaves peers that are already pending and not auto-approved untouched.
        Statement st(_session, "UPDATE peers SET status = ?1, auto_approve = 0 WHERE status <> ?1 OR auto_approve <> 0");
        st.bindText(1, kPeerPending);
        st.run();
    } catch (...) {
        // Without this, a failed update would leave the session with triggers and foreign keys
        // off.
        resumeTriggersAndForeignKeys();
        throw;
    }
    resumeTriggersAndForeignKeys();
}

// The schema name goes into the SQL unquoted, so it must be a fixed name such as "main" or "arc".
// Automatic indexes have no SQL text, hence the COALESCE.
SchemaObjects RestoreStore::schemaObjects(const char* schema) {
    SchemaObjects out;
    Statement st(_session, std::string("SELECT type, name, tbl_name, COALESCE(sql, '') FROM ") + schema + ".sqlite_master");
    while (st.step()) out.emplace(st.columnText(0), st.columnText(1), st.columnText(2), st.columnText(3));
    return out;
}

std::string RestoreStore::textEncoding(const char* schema) {
    Statement st(_session, std::string("PRAGMA ") + schema + ".encoding");
    return st.step() ? st.columnText(0) : "";
}

// SQLite answers with the single row "ok" or with descriptions of problems, so the first row
// decides.
bool RestoreStore::quickCheckPasses() {
    Statement check(_session, "PRAGMA quick_check");
    return check.step() && check.columnText(0) == "ok";
}

// Leaving WAL mode needs the database to itself; another open connection to the file makes it
// fail.
void RestoreStore::useRollbackJournal() { _session.exec("PRAGMA journal_mode = DELETE"); }

// If the archive can't be opened, no thread starts and passed() is false. passed() takes the
// result out of the future, so only its first call can return true.
ArchiveIntegrityCheck::ArchiveIntegrityCheck(const std::filesystem::path& archived)
    : _db(openArchivedReader(archived.string())) {
    if (_db) _result = std::async(std::launch::async, [this] { return run(); });
}

// The future is still valid when nobody collected the result. The running check is then asked to
// stop, and the wait keeps the connection from being closed under the thread.
ArchiveIntegrityCheck::~ArchiveIntegrityCheck() {
    if (_result.valid()) {
        sqlite3_interrupt(_db);
        _result.wait();
    }
    sqlite3_close_v2(_db);
}

// An interrupted or unreadable check throws in firstArchivedValue() and counts as failed, so
// passed() doesn't rethrow it.
bool ArchiveIntegrityCheck::run() {
    try {
        // The argument 1 ends the check at the first problem, as one is enough to fail.
        return firstArchivedValue(_db, "PRAGMA arc.integrity_check(1)") == "ok";
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace core
