/*
 * Generates the SQLite triggers that record row changes in operation_log, and reads, filters and
 * trims that log. syncOperationLogTriggers() derives the triggers from the current schema and
 * replaces only those whose text differs. The meta table is the state shared between C++ and the
 * triggers: it holds the bulk flag, the bulk counters and the retention settings, all looked up
 * when a trigger fires. OperationLogBulk sets the flag, which switches the triggers from writing
 * entries to counting rows, and its finish() turns the counters into summary entries. One
 * retention rule serves both the periodic trigger and prune().
 */
#include "operation_log.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/text/plain_text.h"
#include "database.h"
#include "sql_text.h"

namespace core {

namespace {

// Bookkeeping, not data: the log itself, settings, change cursors, view counters, logins and
// the hub events already notified. Nor other libraries' data cached here (their catalogues and
// leaderboard lines): this library did not change it.
const std::set<std::string> kUnlogged = {"operation_log", "meta",           "book_changes",    "view_stats",
                                         "auth_sessions", "login_failures", "sqlite_sequence", "hub_seen",
                                         "peer_books",    "game_leaderboard"};

// Column names that mark a secret; their values stay out of payloads.
constexpr const char* kSecretWords[] = {"token", "secret", "password", "recovery", "sealed", "hash", "private_key"};

struct Column {
    std::string name;
    std::string type;
    int pk = 0;
};

// Doubles each single quote, so O'Brien becomes 'O''Brien'. Trigger bodies cannot hold bound
// parameters, which is why names and values have to be written into their text.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Matches parts of words, regardless of case: a column called token_count is withheld just like
// token. A new kind of secret column needs a name containing one of the words, or a new word in
// the list.
bool loggable(const Column& c) {
    const std::string name = lowered(c.name);
    if (lowered(c.type).find("blob") != std::string::npos) return false;
    for (const char* word : kSecretWords) {
        if (name.find(word) != std::string::npos) return false;
    }
    return true;
}

std::vector<Column> columnsOf(DbSession& s, const std::string& table) {
    std::vector<Column> out;
    Statement st(s, "SELECT name, type, pk FROM pragma_table_info(?1)");
    st.bindText(1, table);
    while (st.step()) out.push_back({st.columnText(0), st.columnText(1), st.columnInt(2)});
    return out;
}

// Columns that tell a reader of the log which row it was (beside its key), kept in every entry
// of the row: names, titles, addresses and the keys of the rows it belongs to.
bool labelColumn(const Column& c) {
    // Key columns are already in the entry's entity id, and withheld columns must not slip in as
    // labels.
    if (c.pk > 0 || !loggable(c)) return false;
    static const std::set<std::string> names = {"title", "name", "display_name", "username", "label",
                                                "node_id", "event_type", "url"};
    const std::string name = lowered(c.name);
    // Any longer name ending in _id counts as a reference to another row, such as book_id; a
    // column named just _id does not.
    return names.count(name) || (name.size() > 3 && name.compare(name.size() - 3, 3, "_id") == 0);
}

// A column name as a JSON string, inside an SQL literal.
std::string jsonKeyLiteral(const std::string& name) {
    // Escapes twice: first for JSON, then for SQL through literal(). A column named a"b comes out
    // as '"a\"b"'. Control characters are dropped because a JSON string may not hold them raw.
    std::string key = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') key += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        key += c;
    }
    return literal(key + "\"");
}

// The flag's key has no colon and the counters' keys continue after one, so a prefix search for
// the counters does not match the flag itself.
constexpr const char* kBulkFlag = "operation_log_bulk";
constexpr const char* kBulkCountPrefix = "operation_log_bulk:";

// The triggers of one table, by name. Names come from the schema itself, never from a caller.
// An entry keeps the row's key and label columns; an update also the fields it changed with
// their new values (a secret's only as changed). While a bulk write runs (its flag in meta), the
// rows are only counted, per table and operation, and the bulk leaves one entry for each.
std::vector<std::pair<std::string, std::string>> triggersFor(const std::string& table, const std::vector<Column>& cols) {
    std::vector<const Column*> keys;
    for (const Column& c : cols) {
        if (c.pk > 0) keys.push_back(&c);
    }
    // Orders by place in the key, not in the table, so a composite id follows the declared key
    // order.
    std::sort(keys.begin(), keys.end(), [](const Column* a, const Column* b) { return a->pk < b->pk; });
    auto entityId = [&](const char* row) {
        // Only a table without a declared primary key gets here, and such a table has a rowid.
        if (keys.empty()) return std::string("CAST(") + row + ".rowid AS TEXT)";
        std::string out;
        for (const Column* k : keys) {
            if (!out.empty()) out += " || ':' || ";
            // Key parts are joined by colons, so a key of b1 and 7 gives b1:7. COALESCE is needed
            // because SQLite allows NULL in many primary keys, and one NULL would make the whole
            // concatenation NULL.
            out += std::string("COALESCE(CAST(") + row + "." + quotedIdentifier(k->name) + " AS TEXT), '')";
        }
        return out;
    };
    auto labels = [&](const char* row) {
        std::string out;
        for (const Column& c : cols) {
            if (!labelColumn(c)) continue;
            out += ", " + literal(c.name) + ", " + row + "." + quotedIdentifier(c.name);
        }
        return out;
    };
    auto labelPayload = [&](const char* row) {
        // Each pair starts with a comma and a space; substr(2) below removes the first of them.
        const std::string pairs = labels(row);
        // Absent labels drop out (a merge patch drops its nulls).
        return pairs.empty() ? std::string("NULL") : "json_patch('{}', json_object(" + pairs.substr(2) + "))";
    };
    std::string changedFields;
    for (const Column& c : cols) {
        // Each column adds either an empty string or a fragment with a leading comma. IS NOT
        // treats NULL as a value, so a change to or from NULL is seen, where <> would miss it.
        const std::string o = "OLD." + quotedIdentifier(c.name), n = "NEW." + quotedIdentifier(c.name);
        // Withheld columns show a fixed text in place of the value. This also keeps declared blob
        // columns away from json_quote(), which fails on blobs.
        const std::string value = loggable(c) ? "json_quote(" + n + ")" : literal("\"(hidden)\"");
        if (!changedFields.empty()) changedFields += " || ";
        changedFields += "CASE WHEN " + o + " IS NOT " + n + " THEN " + literal(",") + " || " + jsonKeyLiteral(c.name) +
                         " || ':' || " + value + " ELSE '' END";
    }
    // The SQL substr(..., 2) cuts the first comma. If only title changed to B, the fragments join
    // to ,"title":"B" and the result is {"title":"B"}. The json() call marks it as JSON, so it is
    // nested as an object and not as a quoted string.
    const std::string changed = "json('{' || substr(" + (changedFields.empty() ? std::string("''") : changedFields) + ", 2) || '}')";
    const std::string updateLabels = labelPayload("NEW");
    // json_set() needs an object to add to, so a table without label columns builds its payload
    // from the changed fields alone.
    const std::string updatePayload = updateLabels == "NULL" ? "json_object('changed', " + changed + ")"
                                                             : "json_set(" + updateLabels + ", '$.changed', " + changed + ")";
    // Compares every listed column, withheld ones included, so an update that touches only a
    // secret is still logged.
    std::string unchanged;
    for (const Column& c : cols) {
        if (!unchanged.empty()) unchanged += " AND ";
        unchanged += "OLD." + quotedIdentifier(c.name) + " IS NEW." + quotedIdentifier(c.name);
    }
    const std::string bulk = std::string("EXISTS (SELECT 1 FROM meta WHERE key = ") + literal(kBulkFlag) + ")";
    // Builds two triggers for one event with opposite conditions on the bulk flag, so a changed
    // row is either logged or counted, not both. `row` must be OLD for DELETE, which has no NEW
    // row.
    auto make = [&](const char* event, const char* row, const std::string& payload) {
        // An UPDATE that changes nothing is no change.
        const std::string change = std::string(event) == "UPDATE" && !unchanged.empty() ? "NOT (" + unchanged + ") AND " : "";
        const std::string name = "oplog_" + table + "_" + lowered(event);
        const std::string sql = "CREATE TRIGGER " + quotedIdentifier(name) + " AFTER " + event + " ON " +
                                quotedIdentifier(table) + " WHEN " + change + "NOT " + bulk +
                                " BEGIN INSERT INTO operation_log (entity_type, entity_id, operation, payload, status,"
                                " created_at) VALUES (" +
                                literal(table) + ", " + entityId(row) + ", " + literal(event) + ", " + payload +
                                ", 'applied', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')); END";
        const std::string bulkName = name + "_bulk";
        // The first row of a bulk creates a counter such as operation_log_bulk:books:INSERT with
        // the value 1, and later rows add 1 to it. finish() splits that key again, so the two must
        // agree on its form.
        const std::string bulkSql = "CREATE TRIGGER " + quotedIdentifier(bulkName) + " AFTER " + event + " ON " +
                                    quotedIdentifier(table) + " WHEN " + change + bulk +
                                    " BEGIN INSERT INTO meta (key, value) VALUES (" +
                                    literal(std::string(kBulkCountPrefix) + table + ":" + event) +
                                    ", '1') ON CONFLICT (key) DO UPDATE SET value = CAST(value AS INTEGER) + 1; END";
        return std::vector<std::pair<std::string, std::string>>{{name, sql}, {bulkName, bulkSql}};
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& t : make("INSERT", "NEW", labelPayload("NEW"))) out.push_back(std::move(t));
    for (auto& t : make("UPDATE", "NEW", updatePayload)) out.push_back(std::move(t));
    for (auto& t : make("DELETE", "OLD", labelPayload("OLD"))) out.push_back(std::move(t));
    return out;
}

// The retention rule, every so many entries, from whichever connection writes: the newest
// entries up to the kept number, none older than the kept days; pinned entries always stay.
// A setting of 0 turns its limit off.
constexpr int kRetentionEvery = 1000;

// `newestId` is an SQL expression: NEW.id in the trigger, a max(id) query in prune(). The count
// limit works on ids: with the newest at 25,000 and 20,000 kept, ids up to 5,000 go. Gaps in the
// ids therefore leave fewer entries than the number. The settings are read inside the statement,
// so a changed setting takes effect without rebuilding the trigger; a missing one falls back to
// its default.
std::string retentionDelete(const std::string& newestId) {
    const std::string entries = std::string("(SELECT CAST(value AS INTEGER) FROM meta WHERE key = ") +
                                literal(kOperationLogKeepEntriesKey) + ")";
    const std::string days = std::string("(SELECT CAST(value AS INTEGER) FROM meta WHERE key = ") +
                             literal(kOperationLogKeepDaysKey) + ")";
    return "DELETE FROM operation_log WHERE pinned = 0 AND ((COALESCE(" + entries + ", " +
           std::to_string(kDefaultOperationLogKeepEntries) + ") > 0 AND id <= " + newestId + " - COALESCE(" + entries +
           ", " + std::to_string(kDefaultOperationLogKeepEntries) + ")) OR (COALESCE(" + days + ", " +
           std::to_string(kDefaultOperationLogKeepDays) + ") > 0 AND created_at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || COALESCE(" +
           days + ", " + std::to_string(kDefaultOperationLogKeepDays) + ") || ' days')))";
}

std::pair<std::string, std::string> retentionTrigger() {
    // The name shares the prefix of the logging triggers, so the stale sweep in
    // syncOperationLogTriggers() would drop this trigger if it were not entered in `wanted`.
    const std::string name = "oplog__retention";
    return {name, "CREATE TRIGGER " + quotedIdentifier(name) + " AFTER INSERT ON operation_log WHEN NEW.id % " +
                      std::to_string(kRetentionEvery) + " = 0 BEGIN " + retentionDelete("NEW.id") + "; END"};
}

}  // namespace

void syncOperationLogTriggers(DbSession& session) {
    {
        Statement has(session, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'operation_log'");
        // Without the log table the triggers would have nowhere to write, and each logged write
        // would fail.
        if (!has.step()) return;
    }
    std::vector<std::string> tables;
    std::vector<std::string> virtualTables;
    {
        Statement st(session, "SELECT name, sql LIKE 'CREATE VIRTUAL TABLE%' FROM sqlite_master"
                              " WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (st.step()) (st.columnBool(1) ? virtualTables : tables).push_back(st.columnText(0));
    }
    // A virtual table takes no trigger, and its shadow tables (named after it) are its own business.
    auto isShadow = [&](const std::string& table) {
        for (const std::string& v : virtualTables) {
            // With a virtual table books_fts, books_fts_data counts as a shadow. The test is by
            // name alone, so an ordinary table with such a prefix goes unlogged too.
            if (table.size() > v.size() + 1 && table.compare(0, v.size() + 1, v + "_") == 0) return true;
        }
        return false;
    };
    std::set<std::string> wanted;
    Transaction tx(session);
    for (const std::string& table : tables) {
        if (kUnlogged.count(table) || isShadow(table)) continue;
        for (const auto& [name, sql] : triggersFor(table, columnsOf(session, table))) {
            // Entered before the comparison and the attempt to create it, so the sweep below
            // leaves alone both unchanged triggers and those that failed here.
            wanted.insert(name);
            Statement existing(session, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
            existing.bindText(1, name);
            // SQLite keeps the text of the CREATE statement, so equal text means an up-to-date
            // trigger. Skipping it avoids rewriting the schema on each open.
            if (existing.step() && existing.columnText(0) == sql) continue;
            try {
                session.exec(("DROP TRIGGER IF EXISTS " + quotedIdentifier(name)).c_str());
                session.exec(sql.c_str());
            } catch (const std::exception& e) {
                // A table the log cannot follow must not keep the library from opening.
                std::fprintf(stderr, "core: operation log: table %s: %s\n", table.c_str(), e.what());
            }
        }
    }
    {
        const auto [name, sql] = retentionTrigger();
        wanted.insert(name);
        Statement existing(session, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
        existing.bindText(1, name);
        if (!existing.step() || existing.columnText(0) != sql) {
            session.exec(("DROP TRIGGER IF EXISTS " + quotedIdentifier(name)).c_str());
            session.exec(sql.c_str());
        }
    }
    // Catches triggers of tables that are no longer logged, or with names no longer generated.
    // They are gathered first and dropped after the query, so the schema does not change while it
    // is being read.
    std::vector<std::string> stale;
    {
        // An underscore is a wildcard in LIKE, hence the escape.
        Statement st(session, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'oplog\\_%' ESCAPE '\\'");
        while (st.step()) {
            if (!wanted.count(st.columnText(0))) stale.push_back(st.columnText(0));
        }
    }
    for (const std::string& name : stale) session.exec(("DROP TRIGGER IF EXISTS " + quotedIdentifier(name)).c_str());
    // A bulk cut short by a crash left nothing (its transaction rolled back); a flag left over
    // by a connection that committed one anyway must not silence the log.
    session.exec(("DELETE FROM meta WHERE key = " + literal(kBulkFlag)).c_str());
    OperationLogStore(session).prune();
    tx.commit();
}

// The insert does nothing when the flag is already there, so the change count tells whether this
// object opened the bulk. A nested one is no owner: its finish() returns at once, its rows fall to
// the outer bulk, and its own `what` is not recorded.
OperationLogBulk::OperationLogBulk(DbSession& session, std::string what) : _session(session), _what(std::move(what)) {
    Statement st(_session, "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO NOTHING");
    st.bindText(1, kBulkFlag).bindText(2, _what);
    st.run();
    _owner = _session.changes() > 0;
}

OperationLogBulk::~OperationLogBulk() {
    // An exception leaving a destructor would end the program, so a failure is only reported. Call
    // finish() directly to have it thrown.
    try {
        finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "core: operation log: bulk %s: %s\n", _what.c_str(), e.what());
    }
}

void OperationLogBulk::finish() {
    if (!_owner) return;
    // Cleared before the work, so the destructor does nothing after an explicit finish(), even one
    // that threw.
    _owner = false;
    std::vector<std::pair<std::string, int64_t>> counts;
    {
        // The prefix has 19 characters, so the text from position 20 on is kept:
        // operation_log_bulk:books:INSERT gives books:INSERT. substr() is used since the
        // underscores in the prefix would be wildcards in LIKE.
        Statement st(_session, "SELECT substr(key, ?2), CAST(value AS INTEGER) FROM meta WHERE substr(key, 1, ?3) = ?1 ORDER BY key");
        st.bindText(1, kBulkCountPrefix)
            .bindInt(2, static_cast<int>(std::string_view(kBulkCountPrefix).size()) + 1)
            .bindInt(3, static_cast<int>(std::string_view(kBulkCountPrefix).size()));
        while (st.step()) counts.emplace_back(st.columnText(0), st.columnInt64(1));
    }
    {
        // Flag and counters go together, after the counts are in memory. From here on rows are
        // logged singly again, and the next bulk starts counting from nothing.
        Statement st(_session, "DELETE FROM meta WHERE key = ?1 OR substr(key, 1, ?3) = ?2");
        st.bindText(1, kBulkFlag).bindText(2, kBulkCountPrefix).bindInt(3, static_cast<int>(std::string_view(kBulkCountPrefix).size()));
        st.run();
    }
    for (const auto& [tableAndEvent, rows] : counts) {
        // Searches from the right, because the operation holds no colon while a table name might.
        const auto colon = tableAndEvent.rfind(':');
        if (colon == std::string::npos) continue;
        Statement st(_session,
                     "INSERT INTO operation_log (entity_type, entity_id, operation, payload, status, created_at)"
                     " VALUES (?1, '', ?2, json_object('bulk', ?3, 'rows', ?4), 'applied', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
        st.bindText(1, tableAndEvent.substr(0, colon)).bindText(2, tableAndEvent.substr(colon + 1)).bindText(3, _what);
        st.bindInt64(4, rows);
        st.run();
    }
    // The summary entries may not reach an id at which the retention trigger fires, so the rule is
    // applied here as well.
    OperationLogStore(_session).prune();
}

std::vector<std::string> OperationLogStore::entityTypes() {
    std::vector<std::string> out;
    Statement st(_session, "SELECT DISTINCT entity_type FROM operation_log ORDER BY entity_type");
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

std::vector<corewire::CoreOperationLogEntry> OperationLogStore::list(const OperationLogFilter& f) {
    const uint64_t limit = std::clamp<uint64_t>(f.limit, 1, 500);
    // Far pages past any real log are empty, not an overflow.
    const uint64_t page = std::min<uint64_t>(f.page, 1'000'000'000ULL);
    std::optional<std::string> pattern;
    if (f.search) {
        std::string p = "%";
        for (const char c : *f.search) {
            // Makes the user's text literal inside LIKE: a search for 50% becomes %50\%%, which
            // finds the characters 50% and not whatever starts with 50.
            if (c == '%' || c == '_' || c == '\\') p += '\\';
            p += c;
        }
        pattern = p + "%";
    }
    // A NULL filter switches its condition off, so one statement serves all combinations. The
    // search also looks at the entity type.
    Statement st(_session,
                 "SELECT id, entity_type, entity_id, operation, payload, status, error_message, pinned, created_at"
                 " FROM operation_log WHERE (?1 IS NULL OR entity_type = ?1) AND (?2 IS NULL OR operation = ?2)"
                 " AND (?3 IS NULL OR status = ?3) AND (?4 IS NULL OR entity_id LIKE ?4 ESCAPE '\\'"
                 " OR payload LIKE ?4 ESCAPE '\\' OR error_message LIKE ?4 ESCAPE '\\' OR entity_type LIKE ?4 ESCAPE '\\')"
                 " ORDER BY id DESC LIMIT ?5 OFFSET ?6");
    st.bindOptText(1, f.entityType)
        .bindOptText(2, f.operation)
        .bindOptText(3, f.status)
        .bindOptText(4, pattern)
        .bindInt64(5, static_cast<int64_t>(limit))
        .bindInt64(6, static_cast<int64_t>(page * limit));
    std::vector<corewire::CoreOperationLogEntry> out;
    while (st.step()) {
        corewire::CoreOperationLogEntry e;
        e.id = st.columnInt(0);
        e.entityType = st.columnText(1);
        e.entityId = st.columnText(2);
        e.operation = st.columnText(3);
        e.payload = st.columnOptText(4);
        e.status = st.columnText(5);
        e.errorMessage = st.columnOptText(6);
        e.pinned = st.columnBool(7);
        e.createdAt = st.columnText(8);
        out.push_back(std::move(e));
    }
    return out;
}

OperationLogRetention OperationLogStore::retention() {
    // Starts from the defaults; only settings present in meta overwrite them.
    OperationLogRetention r;
    Statement st(_session, "SELECT key, CAST(value AS INTEGER) FROM meta WHERE key IN (?1, ?2)");
    st.bindText(1, kOperationLogKeepEntriesKey).bindText(2, kOperationLogKeepDaysKey);
    while (st.step()) {
        (st.columnText(0) == kOperationLogKeepEntriesKey ? r.keepEntries : r.keepDays) = st.columnInt64(1);
    }
    return r;
}

void OperationLogStore::setRetention(const OperationLogRetention& r) {
    // One statement writes both settings, so they cannot be stored by halves. Pruning follows at
    // once and may delete entries if a limit was lowered.
    Statement st(_session, "INSERT INTO meta (key, value) VALUES (?1, ?2), (?3, ?4)"
                           " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    st.bindText(1, kOperationLogKeepEntriesKey).bindText(2, std::to_string(std::max<int64_t>(0, r.keepEntries)));
    st.bindText(3, kOperationLogKeepDaysKey).bindText(4, std::to_string(std::max<int64_t>(0, r.keepDays)));
    st.run();
    prune();
}

int64_t OperationLogStore::prune() {
    // On an empty log max(id) is NULL; COALESCE turns it into 0 and nothing is deleted.
    Statement st(_session, retentionDelete("(SELECT COALESCE(max(id), 0) FROM operation_log)"));
    st.run();
    return _session.changes();
}

corewire::CoreOperationLogStats OperationLogStore::stats() {
    // At UTC+2 the local day runs from 22:00 to 22:00 in the stored form. The day is added before
    // the conversion to UTC, so days of 23 or 25 hours at a clock change come out right. The sums
    // need COALESCE because sum() over an empty log is NULL.
    Statement st(_session,
                 // Today's local bounds in the stored UTC form, once, rather than every row's date
                 // moved to local time: the stats read the whole log.
                 "WITH today (day_start, day_end) AS (SELECT strftime('%Y-%m-%dT%H:%M:%fZ', date('now', 'localtime'), 'utc'),"
                 " strftime('%Y-%m-%dT%H:%M:%fZ', date('now', 'localtime', '+1 day'), 'utc'))"
                 " SELECT count(*), COALESCE(sum(created_at >= today.day_start AND created_at < today.day_end), 0),"
                 " COALESCE(sum(status = 'pending'), 0), COALESCE(sum(status = 'failed'), 0) FROM operation_log, today");
    st.step();
    return {static_cast<uint64_t>(st.columnInt64(0)), static_cast<uint64_t>(st.columnInt64(1)),
            static_cast<uint64_t>(st.columnInt64(2)), static_cast<uint64_t>(st.columnInt64(3))};
}

}  // namespace core
