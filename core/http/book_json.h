#pragma once

// A book as the core's HTTP API carries it: the snake_case keys of the application's book map.

#include <nlohmann/json_fwd.hpp>

namespace corewire {
struct CoreBook;
}

namespace core::http {

nlohmann::json bookToJson(const corewire::CoreBook& book);

// Lays the keys present in `obj` over `base`; an absent key keeps the base's value, a null
// clears it (for "title", "owned" and "private" a null keeps it). "description" wins over
// "summary". A value of the wrong type throws a 400 HttpError before anything is changed.
corewire::CoreBook bookFromJson(const nlohmann::json& obj, const corewire::CoreBook& base);

}  // namespace core::http
