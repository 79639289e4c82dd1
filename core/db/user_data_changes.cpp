#include "user_data_changes.h"

#include <string>

#include "database.h"

namespace core {

namespace {

// The library's own data; caches of peers' catalogues, notifications and logins are not.
constexpr const char* kTracked[] = {"books",       "copies",           "loans",        "contacts",     "tags",
                                    "book_notes",  "collections",      "collection_books", "loan_settings",
                                    "book_loan_durations", "readers",  "reader_wishes", "sales",       "peers"};

constexpr const char* kBump =
    "INSERT INTO meta (key, value) VALUES ('user_data_change_seq', '1')"
    " ON CONFLICT (key) DO UPDATE SET value = CAST(value AS INTEGER) + 1;"
    "INSERT INTO meta (key, value) VALUES ('user_data_changed_at', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"
    " ON CONFLICT (key) DO UPDATE SET value = excluded.value;";

bool tableExists(DbSession& s, const std::string& name) {
    Statement st(s, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    st.bindText(1, name);
    return st.step();
}

}  // namespace

void applyUserDataChangeStep(DbSession& session) {
    // Values an import wrote, by run, so that a run can be reverted field by field.
    session.exec(
        "CREATE TABLE metadata_fill_journal (id INTEGER PRIMARY KEY AUTOINCREMENT, batch_id TEXT NOT NULL,"
        " book_id TEXT NOT NULL, field TEXT NOT NULL, old_value TEXT, new_value TEXT, created_at TEXT NOT NULL);"
        "CREATE INDEX metadata_fill_journal_batch ON metadata_fill_journal (batch_id);");
    for (const char* table : kTracked) {
        if (!tableExists(session, table)) continue;
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            // Table names come from the list above, never from outside.
            const std::string sql = std::string("CREATE TRIGGER user_data_") + table + "_" + event + " AFTER " + event +
                                    " ON " + table + " BEGIN " + kBump + " END;";
            session.exec(sql.c_str());
        }
    }
}

std::optional<std::string> latestUserDataChange(DbSession& session) {
    // One statement: both values of one committed state, on whichever connection it reads.
    Statement st(session, "SELECT (SELECT value FROM meta WHERE key = 'user_data_changed_at'),"
                          " (SELECT value FROM meta WHERE key = 'user_data_change_seq')");
    if (!st.step() || st.isNull(0) || st.isNull(1)) return std::nullopt;
    return st.columnText(0) + "#" + st.columnText(1);
}

void markUserDataChanged(DbSession& session) { session.exec(kBump); }

}  // namespace core
