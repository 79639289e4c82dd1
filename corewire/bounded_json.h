#pragma once

// nlohmann-json parsing of outside JSON within corewire's bounds, for the core and the hub.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "json_bounds.h"

namespace corewire {

// `text` parsed; a discarded value when it is malformed or past `limits`. `*refusal`, when given,
// says why a text past the limits was refused, and is empty otherwise: callers keep their own
// answer for malformed text. Every JSON that comes from outside the process is read through here.
template <typename Json = nlohmann::json>
Json parseBoundedJson(std::string_view text, std::string* refusal = nullptr, const JsonLimits& limits = {}) {
    std::string why = jsonBoundsError(text, limits);
    const bool refused = !why.empty();
    if (refusal) *refusal = std::move(why);
    if (refused) return Json(Json::value_t::discarded);
    return Json::parse(text, nullptr, false);
}

}  // namespace corewire
