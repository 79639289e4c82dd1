#pragma once

// The core's client of the directory hub (protocol: hub/directory_routes.cpp). Every failure is
// thrown as a std::runtime_error whose text the application reads: "Hub error <status>: <the
// hub's reason>" for a refusal, "Hub unreachable: <why>" when no answer came. Neither ever holds
// a token, a recovery code or a request body.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace core::net {

class HubClient final {
public:
    // `baseUrl`: "http(s)://host[:port]"; throws when it is no such address.
    explicit HubClient(const std::string& baseUrl);

    // `token` goes in the Authorization header when it is not empty; `query` is encoded here.
    nlohmann::json get(const std::string& path, const std::string& token = {},
                       const std::multimap<std::string, std::string>& query = {});
    nlohmann::json post(const std::string& path, const nlohmann::json& body, const std::string& token = {});
    nlohmann::json put(const std::string& path, const nlohmann::json& body, const std::string& token = {});
    nlohmann::json del(const std::string& path, const std::string& token = {});

    // The status of the last failure that the hub answered (0 when none or no answer).
    int lastStatus() const { return _lastStatus; }

private:
    nlohmann::json send(const std::string& method, const std::string& target, const nlohmann::json* body,
                        const std::string& token);

    std::string _origin;
    int _lastStatus = 0;
};

}  // namespace core::net
