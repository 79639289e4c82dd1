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

std::string literal(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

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

// The three triggers of one table, by name. Names come from the schema itself, never from a caller.
std::vector<std::pair<std::string, std::string>> triggersFor(const std::string& table, const std::vector<Column>& cols) {
    std::vector<const Column*> keys;
    for (const Column& c : cols) {
        if (c.pk > 0) keys.push_back(&c);
    }
    std::sort(keys.begin(), keys.end(), [](const Column* a, const Column* b) { return a->pk < b->pk; });
    auto entityId = [&](const char* row) {
        if (keys.empty()) return std::string("CAST(") + row + ".rowid AS TEXT)";
        std::string out;
        for (const Column* k : keys) {
            if (!out.empty()) out += " || ':' || ";
            out += std::string("COALESCE(CAST(") + row + "." + quotedIdentifier(k->name) + " AS TEXT), '')";
        }
        return out;
    };
    auto payload = [&](const char* row) {
        std::string out = "json_object(";
        bool first = true;
        for (const Column& c : cols) {
            if (!loggable(c)) continue;
            if (!first) out += ", ";
            first = false;
            out += literal(c.name) + ", " + row + "." + quotedIdentifier(c.name);
        }
        return out + ")";
    };
    std::string changed;
    for (const Column& c : cols) {
        if (!changed.empty()) changed += " AND ";
        changed += "OLD." + quotedIdentifier(c.name) + " IS NEW." + quotedIdentifier(c.name);
    }
    auto make = [&](const char* event, const char* row, const std::string& when) {
        const std::string name = "oplog_" + table + "_" + lowered(event);
        const std::string sql = "CREATE TRIGGER " + quotedIdentifier(name) + " AFTER " + event + " ON " +
                                quotedIdentifier(table) + when +
                                " BEGIN INSERT INTO operation_log (entity_type, entity_id, operation, payload, status,"
                                " created_at) VALUES (" +
                                literal(table) + ", " + entityId(row) + ", " + literal(event) + ", " + payload(row) +
                                ", 'applied', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')); END";
        return std::make_pair(name, sql);
    };
    // An UPDATE that changes nothing is no change.
    return {make("INSERT", "NEW", ""), make("UPDATE", "NEW", changed.empty() ? "" : " WHEN NOT (" + changed + ")"),
            make("DELETE", "OLD", "")};
}

}  // namespace

void syncOperationLogTriggers(DbSession& session) {
    {
        Statement has(session, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'operation_log'");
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
            if (table.size() > v.size() + 1 && table.compare(0, v.size() + 1, v + "_") == 0) return true;
        }
        return false;
    };
    std::set<std::string> wanted;
    Transaction tx(session);
    for (const std::string& table : tables) {
        if (kUnlogged.count(table) || isShadow(table)) continue;
        for (const auto& [name, sql] : triggersFor(table, columnsOf(session, table))) {
            wanted.insert(name);
            Statement existing(session, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
            existing.bindText(1, name);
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
    std::vector<std::string> stale;
    {
        Statement st(session, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'oplog\\_%' ESCAPE '\\'");
        while (st.step()) {
            if (!wanted.count(st.columnText(0))) stale.push_back(st.columnText(0));
        }
    }
    for (const std::string& name : stale) session.exec(("DROP TRIGGER IF EXISTS " + quotedIdentifier(name)).c_str());
    tx.commit();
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
            if (c == '%' || c == '_' || c == '\\') p += '\\';
            p += c;
        }
        pattern = p + "%";
    }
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

corewire::CoreOperationLogStats OperationLogStore::stats() {
    Statement st(_session,
                 "SELECT count(*), COALESCE(sum(date(created_at, 'localtime') = date('now', 'localtime')), 0),"
                 " COALESCE(sum(status = 'pending'), 0), COALESCE(sum(status = 'failed'), 0) FROM operation_log");
    st.step();
    return {static_cast<uint64_t>(st.columnInt64(0)), static_cast<uint64_t>(st.columnInt64(1)),
            static_cast<uint64_t>(st.columnInt64(2)), static_cast<uint64_t>(st.columnInt64(3))};
}

}  // namespace core
