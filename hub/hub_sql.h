#pragma once

// The hub's stores run on the core's SQLite layer (core/db/database.h: one connection, sessions,
// prepared statements with bound values, transactions). What is the hub's own lives here: the
// database file opened once and kept private, JSON values bound and read, and the one timestamp
// form it writes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/database.h"

namespace hub::sql {

// The one connection to the hub's database file, which every store of the hub shares: open it
// once per file. No store opens a descriptor of the file of its own, since closing any
// descriptor of a file drops every POSIX lock the process holds on it, SQLite's among them:
// another process reading the file could then take it for unused and remove the live WAL under
// the hub. The file is readable by its owner only (it holds token hashes, sealed account keys
// and the feedback's addresses; one an older hub left open to others is tightened), its folder
// created when missing.
std::unique_ptr<core::Database> openDatabase(const std::filesystem::path& dbPath);

// A JSON value: texts, whole numbers and booleans as they are; anything else as NULL.
core::Statement& bindJson(core::Statement& st, int index, const nlohmann::json& value);
// A column as JSON text or a whole number, null for NULL.
nlohmann::json optTextJson(const core::Statement& st, int column);
nlohmann::json optIntJson(const core::Statement& st, int column);

// Now, in UTC, as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcNow();

}  // namespace hub::sql
