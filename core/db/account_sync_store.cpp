/*
 * Reads local rows out as JSON records and merges incoming records into the same tables, taking
 * columns and references from the database's own schema. For a push, latestChange gives the top
 * that laneChanges and then markPushed must share. For a pull, latestChange is read first, the
 * records are merged, and markPulled gets that number as before. Both rest on account_changes,
 * which triggers fill on local edits and on merges alike.
 */
#include "account_sync_store.h"

#include <optional>

#include "database.h"

namespace core {

using nlohmann::json;

namespace {

// SQL cannot bind identifiers as parameters, so table and column names go into the text quoted.
std::string quotedLaneName(const std::string& name) { return "\"" + name + "\""; }

std::string laneColumnList(const std::vector<LaneColumn>& cols) {
    std::string out;
    for (const auto& c : cols) out += (out.empty() ? "" : ", ") + quotedLaneName(c.name);
    return out;
}

// The SELECT must list cols in this same order, as laneColumnList does.
json readLaneRow(Statement& st, const std::vector<LaneColumn>& cols) {
    json row = json::object();
    for (size_t i = 0; i < cols.size(); ++i) {
        const int c = static_cast<int>(i);
        if (st.isNull(c)) {
            row[cols[i].name] = nullptr;
        } else if (cols[i].kind == 'I') {
            row[cols[i].name] = st.columnInt64(c);
        } else if (cols[i].kind == 'R') {
            row[cols[i].name] = st.columnDouble(c);
        } else {
            row[cols[i].name] = st.columnText(c);
        }
    }
    return row;
}

void bindLaneValue(Statement& st, int index, const json& v, char kind) {
    if (kind == 'I' && (v.is_number_integer() || v.is_boolean())) {
        st.bindInt64(index, v.is_boolean() ? (v.get<bool>() ? 1 : 0) : v.get<int64_t>());
    } else if (v.is_number()) {
        st.bindDouble(index, v.get<double>());
    } else if (v.is_string()) {
        st.bindText(index, v.get<std::string>());
    } else {
        st.bindNull(index);
    }
}

}  // namespace

AccountSyncStore::AccountSyncStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

int64_t AccountSyncStore::latestChange() {
    // max yields one row even for an empty log, which then gives 0.
    Statement st(_session, "SELECT COALESCE(max(seq), 0) FROM account_changes");
    st.step();
    return st.columnInt64(0);
}

LaneTable AccountSyncStore::laneTable(const std::string& table) {
    LaneTable t{table, {}, {}};
    Statement cols(_session, "SELECT name, upper(type) FROM pragma_table_info(?1) ORDER BY cid");
    cols.bindText(1, table);
    while (cols.step()) {
        const std::string type = cols.columnText(1);
        // INTEGER and BIGINT become 'I', REAL becomes 'R', and what is left is handled as text.
        t.columns.push_back({cols.columnText(0), type.find("INT") != std::string::npos ? 'I' : type == "REAL" ? 'R' : 'T'});
    }
    // "to" is NULL when a foreign key names only the table; id is then taken as the column.
    Statement fks(_session, "SELECT \"from\", \"table\", COALESCE(\"to\", 'id') FROM pragma_foreign_key_list(?1)");
    fks.bindText(1, table);
    while (fks.step()) t.references.push_back({fks.columnText(0), fks.columnText(1), fks.columnText(2)});
    return t;
}

std::vector<json> AccountSyncStore::laneChanges(const std::string& lane, bool everything, int64_t top) {
    const LaneTable t = laneTable(lane);
    std::vector<std::string> ids;
    {
        // A row changed three times appears once. Entries after top are left for the next push.
        Statement st(_session, everything ? "SELECT id FROM " + quotedLaneName(lane) + " ORDER BY rowid"
                                          : std::string("SELECT DISTINCT row_id FROM account_changes WHERE lane = ?1 AND seq <= ?2"));
        if (!everything) st.bindText(1, lane).bindInt64(2, top);
        while (st.step()) ids.push_back(st.columnText(0));
    }
    Statement row(_session, "SELECT " + laneColumnList(t.columns) + " FROM " + quotedLaneName(lane) + " WHERE id = ?1");
    std::vector<json> out;
    const std::string now = _now();
    for (const auto& id : ids) {
        row.reset();
        row.bindText(1, id);
        // The log holds only ids: a row still there goes out as it is now, a missing one as
        // deleted, stamped with the time of this call.
        out.push_back(row.step() ? json{{"id", id}, {"row", readLaneRow(row, t.columns)}}
                                 : json{{"id", id}, {"deleted", true}, {"at", now}});
    }
    return out;
}

bool AccountSyncStore::referencedRowExists(const std::string& table, const std::string& column, const json& value) {
    Statement st(_session, "SELECT 1 FROM " + quotedLaneName(table) + " WHERE " + quotedLaneName(column) + " = ?1");
    bindLaneValue(st, 1, value, 'T');
    return st.step();
}

LaneMerge AccountSyncStore::applyRecord(const LaneTable& t, const json& rec) {
    if (!rec.is_object() || !rec.value("id", json()).is_string()) return LaneMerge::Conflict;
    const std::string id = rec["id"].get<std::string>();
    Statement local(_session, "SELECT updated_at FROM " + quotedLaneName(t.name) + " WHERE id = ?1");
    local.bindText(1, id);
    const std::optional<std::string> localAt = local.step() ? std::optional(local.columnText(0)) : std::nullopt;
    if (rec.value("deleted", false)) {
        // Timestamps are compared as text, so they must share one sortable format. On a tie a
        // deletion goes through, while a row record below leaves the local row alone.
        if (!localAt || *localAt > rec.value("at", std::string())) return LaneMerge::Unchanged;
        Statement del(_session, "DELETE FROM " + quotedLaneName(t.name) + " WHERE id = ?1");
        del.bindText(1, id).run();
        return LaneMerge::Changed;
    }
    const json row = rec.value("row", json());
    if (!row.is_object() || !row.value("updated_at", json()).is_string()) return LaneMerge::Conflict;
    if (localAt && *localAt >= row["updated_at"].get<std::string>()) return LaneMerge::Unchanged;
    // A reference to a row that is not here yet is a conflict, so referenced rows must be merged
    // first. Null or absent references pass.
    for (const auto& fk : t.references) {
        const json v = row.value(fk.from, json());
        if (!v.is_null() && !referencedRowExists(fk.table, fk.to, v)) return LaneMerge::Conflict;
    }
    // Keys this table lacks are ignored, and columns missing from the record keep their local
    // value on update.
    std::vector<const LaneColumn*> present;
    for (const auto& c : t.columns)
        if (row.contains(c.name)) present.push_back(&c);
    std::string names, params, updates;
    for (size_t i = 0; i < present.size(); ++i) {
        const std::string n = quotedLaneName(present[i]->name);
        names += (i ? ", " : "") + n;
        params += (i ? ", ?" : "?") + std::to_string(i + 1);
        // id is what ON CONFLICT matches on, so it needs no update. For id and title, params is
        // "?1, ?2" and only title is set.
        if (present[i]->name != "id") updates += std::string(updates.empty() ? "" : ", ") + n + " = excluded." + n;
    }
    // An upsert, never a replace: a replace would drop the rows that refer to this one.
    Statement up(_session, "INSERT INTO " + quotedLaneName(t.name) + " (" + names + ") VALUES (" + params +
                               ") ON CONFLICT (id) DO UPDATE SET " + updates);
    for (size_t i = 0; i < present.size(); ++i)
        bindLaneValue(up, static_cast<int>(i + 1), row[present[i]->name], present[i]->kind);
    up.run();
    return LaneMerge::Changed;
}

LaneMerge AccountSyncStore::merge(const LaneTable& t, const json& rec) {
    // The savepoint nests in the caller's transaction, so a DbError undoes this record alone and
    // earlier merges stay.
    _session.exec("SAVEPOINT account_record");
    try {
        const LaneMerge m = applyRecord(t, rec);
        _session.exec("RELEASE account_record");
        return m;
    } catch (const DbError&) {
        // ROLLBACK TO leaves the savepoint open; RELEASE closes it.
        _session.exec("ROLLBACK TO account_record; RELEASE account_record;");
        return LaneMerge::Conflict;
    }
}

void AccountSyncStore::markPushed(int64_t top, const std::string& accountId) {
    // With top 12, an edit logged as 13 during the push stays for the next one.
    Statement done(_session, "DELETE FROM account_changes WHERE seq <= ?1");
    done.bindInt64(1, top).run();
    // The account_id test keeps a sync begun under another account from clearing this one's flag.
    Statement st(_session, "UPDATE account_state SET full_push = 0 WHERE id = 1 AND account_id = ?1");
    st.bindText(1, accountId).run();
}

void AccountSyncStore::markPulled(int64_t before, int64_t cursor, const std::string& accountId) {
    // Merges fire the triggers too; removing those entries keeps pulled rows from being pushed
    // back. before must be read right ahead of the merges with no local edit in between, as its
    // entry would be dropped as well.
    Statement merged(_session, "DELETE FROM account_changes WHERE seq > ?1");
    merged.bindInt64(1, before).run();
    Statement st(_session, "UPDATE account_state SET pull_cursor = ?1, last_sync_at = ?2 WHERE id = 1 AND account_id = ?3");
    st.bindInt64(1, cursor).bindText(2, _now()).bindText(3, accountId).run();
}

}  // namespace core
