#pragma once

// What every route of the hub does alike: JSON replies and errors, the bearer token, and reading
// bounded texts and whole numbers from a request.

#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace hub::http {

void reply(httplib::Response& res, int status, const nlohmann::json& body);
// {"error": text}.
void error(httplib::Response& res, int status, const std::string& text);
// The token of an "Authorization: Bearer …" header; empty without one.
std::string bearer(const httplib::Request& req);
// A text member of `body` between `min` and `max` bytes long; nothing otherwise.
std::optional<std::string> text(const nlohmann::json& body, const char* key, size_t min, size_t max);
// A whole, non-negative query parameter; nothing when absent or malformed.
std::optional<int64_t> number(const httplib::Request& req, const char* key);

}  // namespace hub::http
