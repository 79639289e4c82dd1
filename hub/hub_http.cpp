#include "hub_http.h"

#include <charconv>
#include <string_view>

namespace hub::http {

void reply(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void error(httplib::Response& res, int status, const std::string& text) {
    reply(res, status, nlohmann::json{{"error", text}});
}

std::string bearer(const httplib::Request& req) {
    const std::string value = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) return {};
    return value.substr(prefix.size());
}

std::optional<std::string> text(const nlohmann::json& body, const char* key, size_t min, size_t max) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    std::string v = it->get<std::string>();
    if (v.size() < min || v.size() > max) return std::nullopt;
    return v;
}

std::optional<int64_t> number(const httplib::Request& req, const char* key) {
    if (!req.has_param(key)) return std::nullopt;
    const std::string v = req.get_param_value(key);
    int64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || out < 0) return std::nullopt;
    return out;
}

}  // namespace hub::http
