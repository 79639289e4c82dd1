#pragma once

// Pieces of SQL text built from names the schema gives, never from outside.

#include <string>

namespace core {

// `identifier` in double quotes, its own double quotes doubled.
std::string quotedIdentifier(const std::string& identifier);

}  // namespace core
