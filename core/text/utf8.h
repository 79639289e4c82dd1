#pragma once

#include <string>

namespace core {

// Appends one code point to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace core
