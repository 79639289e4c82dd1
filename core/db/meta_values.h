#pragma once

// Single values of the meta table, by key, inside the caller's session.

#include <optional>
#include <string>

namespace core {
class DbSession;
}

namespace core::meta {

// Keys read and written in more than one place.
inline constexpr const char* kLibraryName = "library_name";
inline constexpr const char* kEnabledModules = "enabled_modules";
inline constexpr const char* kProfileJson = "profile_json";
inline constexpr const char* kLibraryUuid = "identity_library_uuid";

// What a library is called until it is given a name.
inline constexpr const char* kDefaultLibraryName = "My Library";

std::optional<std::string> read(DbSession& session, const std::string& key);
void write(DbSession& session, const std::string& key, const std::string& value);

}  // namespace core::meta
