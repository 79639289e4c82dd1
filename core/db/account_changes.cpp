#include "account_changes.h"

#include <string>

#include "database.h"

namespace core {

void applyAccountStep(DbSession& session) {
    // The data key and the device token only sealed under the account key file beside the
    // database; full_push asks the next sync to send every row (a device new to the account).
    session.exec(
        "CREATE TABLE account_state (id INTEGER PRIMARY KEY CHECK (id = 1), email TEXT NOT NULL,"
        " account_id TEXT NOT NULL, device_id TEXT NOT NULL, device_name TEXT NOT NULL,"
        " device_token_sealed TEXT NOT NULL, data_key_sealed TEXT NOT NULL, full_push INTEGER NOT NULL DEFAULT 1,"
        " pull_cursor INTEGER NOT NULL DEFAULT 0, last_sync_at TEXT, created_at TEXT NOT NULL);"
        "CREATE TABLE account_pairing (id INTEGER PRIMARY KEY CHECK (id = 1), device_name TEXT NOT NULL,"
        " public_key TEXT NOT NULL, secret_key_sealed TEXT NOT NULL, created_at TEXT NOT NULL);"
        "CREATE TABLE account_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, lane TEXT NOT NULL, row_id TEXT NOT NULL);");
    for (const char* table : kAccountLanes) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            const std::string row = std::string(event) == "DELETE" ? "old.id" : "new.id";
            // Table names come from the list above, never from outside.
            const std::string sql = std::string("CREATE TRIGGER account_") + table + "_" + event + " AFTER " + event +
                                    " ON " + table + " WHEN EXISTS (SELECT 1 FROM account_state)" +
                                    " BEGIN INSERT INTO account_changes (lane, row_id) VALUES ('" + table + "', " + row +
                                    "); END;";
            session.exec(sql.c_str());
        }
    }
}

}  // namespace core
