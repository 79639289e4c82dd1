#pragma once

// Reading the JSON answers of the book sources.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace core::net::source_text {

// obj[key] trimmed, when it is a text that is not blank.
std::optional<std::string> jsonText(const nlohmann::json& obj, const char* key);

}  // namespace core::net::source_text
