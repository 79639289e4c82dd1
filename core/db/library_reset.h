#pragma once

// Wipes the library's data: every row of every table, the meta values but the schema version,
// and the identity with its key file. The standalone server's logins are kept, and so are the
// seeded defaults (loan settings), put back as new.

#include <filesystem>
#include <string>

namespace core {

class DbSession;

inline constexpr const char* kResetMessage = "All data has been reset";

// Runs in its own transaction; returns kResetMessage.
std::string resetLibrary(DbSession& session, const std::filesystem::path& dbPath);

}  // namespace core
