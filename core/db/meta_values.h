#pragma once

// Single values of the meta table, by key, inside the caller's session.

#include <optional>
#include <string>

namespace core {
class DbSession;
}

namespace core::meta {

std::optional<std::string> read(DbSession& session, const std::string& key);
void write(DbSession& session, const std::string& key, const std::string& value);

}  // namespace core::meta
