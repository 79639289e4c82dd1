/*
 * Reads and upserts single rows of the meta table through the caller's session; a library name is
 * compared first, and only a different one is stored with its change time and marked as changed
 * user data.
 */
#include "meta_values.h"

#include "database.h"
#include "user_data_changes.h"

namespace core::meta {

std::optional<std::string> read(DbSession& session, const std::string& key) {
    Statement st(session, "SELECT value FROM meta WHERE key = ?1");
    st.bindText(1, key);
    if (!st.step()) return std::nullopt;
    return st.columnOptText(0);
}

void write(DbSession& session, const std::string& key, const std::string& value) {
    Statement st(session, "INSERT INTO meta (key, value) VALUES (?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bindText(1, key).bindText(2, value);
    st.run();
}

void writeLibraryName(DbSession& session, const std::string& name, const std::string& changedAt) {
    // A missing row reads as nullopt, which equals no string, so the first name is written even
    // when it is empty.
    if (read(session, kLibraryName) == name) return;
    write(session, kLibraryName, name);
    write(session, kLibraryNameChangedAt, changedAt);
    // A change of the library like any other: backups and account sync see it.
    markUserDataChanged(session);
}

}  // namespace core::meta
