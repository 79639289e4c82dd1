#pragma once

// Byte-wise text helpers shared by the stores and the server.

#include <string>

namespace core {

// Each byte through std::tolower.
std::string lowered(std::string text);

// Without the spaces, tabs and line breaks at either end.
std::string trimmed(const std::string& text);

}  // namespace core
