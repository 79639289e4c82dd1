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
// When the library's name last changed: the newest name wins between the devices of an account.
inline constexpr const char* kLibraryNameChangedAt = "library_name_changed_at";

// What a library is called until it is given a name.
inline constexpr const char* kDefaultLibraryName = "My Library";

std::optional<std::string> read(DbSession& session, const std::string& key);
void write(DbSession& session, const std::string& key, const std::string& value);
// The library's name; a name that differs from the stored one is stamped with `changedAt` and
// counts as a change of the library's data.
void writeLibraryName(DbSession& session, const std::string& name, const std::string& changedAt);

}  // namespace core::meta
