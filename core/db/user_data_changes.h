#pragma once

// The watermark of user data: a text that changes whenever the library's own data changes, kept
// by triggers in the meta table, so that an unchanged library needs no new backup.

#include <optional>
#include <string>

namespace core {

class DbSession;

// The schema step that adds the triggers and the journal of values written by imports.
void applyUserDataChangeStep(DbSession& session);

// Absent while the library's data has never changed.
std::optional<std::string> latestUserDataChange(DbSession& session);
// Moves the watermark on (after a restore, for example).
void markUserDataChanged(DbSession& session);

}  // namespace core
