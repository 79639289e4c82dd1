#pragma once

// The hub's stores run on the core's SQLite layer (core/db/database.h: one connection, sessions,
// prepared statements with bound values, transactions). What is the hub's own lives here: the
// database file kept private, JSON values bound and read, and the one timestamp form it writes.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/database.h"

namespace hub::sql {

// The hub's database file, made readable by its owner only (it holds token hashes, sealed
// account keys and the feedback's addresses), its folder created when missing: call before
// opening it.
const std::filesystem::path& privateFile(const std::filesystem::path& dbPath);

// A JSON value: texts, whole numbers and booleans as they are; anything else as NULL.
core::Statement& bindJson(core::Statement& st, int index, const nlohmann::json& value);
// A column as JSON text or a whole number, null for NULL.
nlohmann::json optTextJson(const core::Statement& st, int column);
nlohmann::json optIntJson(const core::Statement& st, int column);

// Now, in UTC, as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcNow();

}  // namespace hub::sql
