#pragma once

// The core's client of the hub's account-sync routes (hub/account_routes.cpp tells the
// protocol): JSON over HTTP with a device token as bearer. Failures become AccountHubError with
// a text that holds the status and the hub's error word, never a token or a key.

#include <chrono>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace core::net {

class AccountHubError : public std::runtime_error {
public:
    AccountHubError(int status, const std::string& text) : std::runtime_error(text), _status(status) {}
    // 0 when the hub did not answer.
    int status() const { return _status; }

private:
    int _status;
};

// Overwrites every text inside `value` with zeros (then it holds only empty texts' worth).
void wipeTexts(nlohmann::json& value);

class AccountClient final {
public:
    // `hubUrl`: "http(s)://host[:port]"; throws AccountHubError when it is none.
    explicit AccountClient(std::string hubUrl, std::string token = {});

    nlohmann::json get(const std::string& path) const;
    // The body's texts are wiped once sent: bodies carry auth keys and device tokens.
    nlohmann::json post(const std::string& path, nlohmann::json body) const;
    nlohmann::json del(const std::string& path) const;

private:
    nlohmann::json send(const char* method, const std::string& path, const nlohmann::json* body) const;

    std::string _origin;
    std::string _token;
    std::chrono::seconds _timeout{30};
};

}  // namespace core::net
