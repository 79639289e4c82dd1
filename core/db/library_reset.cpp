#include "library_reset.h"

#include <set>
#include <system_error>
#include <vector>

#include "core/identity/identity_store.h"
#include "catalog_epoch.h"
#include "database.h"
#include "sql_text.h"

namespace core {

namespace {

// Logins of the standalone server are not library data; sqlite_sequence is SQLite's own.
const std::set<std::string> kKept = {"meta", "users", "auth_sessions", "login_failures", "sqlite_sequence"};

}  // namespace

std::string resetLibrary(DbSession& session, const std::filesystem::path& dbPath) {
    std::vector<std::string> tables;
    {
        Statement st(session, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (st.step()) tables.push_back(st.columnText(0));
    }
    Transaction tx(session);
    // Tables go in any order; references are checked once all are empty.
    session.exec("PRAGMA defer_foreign_keys = ON");
    for (const std::string& table : tables) {
        if (kKept.count(table)) continue;
        // Names come from the schema itself, never from a caller.
        Statement st(session, "DELETE FROM " + quotedIdentifier(table));
        st.run();
    }
    session.exec("DELETE FROM meta WHERE key NOT IN ('schema_version', 'catalog_epoch')");
    // Peers' cursors name points of the history just removed.
    catalog_epoch::renew(session);
    {
        Statement st(session, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'loan_settings'");
        if (st.step()) session.exec("INSERT OR IGNORE INTO loan_settings VALUES (1, 21, 0, 2)");
    }
    tx.commit();
    std::error_code ignored;
    std::filesystem::remove(identity::keyFilePath(dbPath), ignored);
    return kResetMessage;
}

}  // namespace core
