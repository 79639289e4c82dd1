/*
 * Reads one text out of a JSON object, so that callers meet missing, non-text and blank values
 * alike as nothing.
 */
#include "source_json.h"

#include <nlohmann/json.hpp>

#include "book_sources.h"

namespace core::net::source_text {

std::optional<std::string> jsonText(const nlohmann::json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    std::string t = trim(it->get<std::string>());
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace core::net::source_text
