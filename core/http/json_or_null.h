#pragma once

// An optional value as JSON: the value, or null when there is none.

#include <optional>

#include <nlohmann/json.hpp>

namespace core::http {

template <typename T>
nlohmann::json orNull(const std::optional<T>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace core::http
