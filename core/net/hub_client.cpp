/*
 * Sends JSON requests to one hub origin and returns the parsed reply, or throws. The four verbs
 * all end in send(), which makes an OriginClient for the call, adds the token, and checks the
 * answer in a set order: no answer, refused status, unreadable body. The stored status is written
 * without a lock, so threads must not share a client unguarded.
 */
#include "hub_client.h"

#include <chrono>
#include <stdexcept>

#include "http_exchange.h"
#include "http_fetch.h"  // urlEncode
#include "peer_client.h"  // parsePeerUrl
#include "corewire/bounded_json.h"

namespace core::net {

using nlohmann::json;

HubClient::HubClient(const std::string& baseUrl) {
    std::string base = baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const auto url = parsePeerUrl(base);
    if (!url) throw std::runtime_error("Hub unreachable: the hub address is not set or is no http(s) address");
    _origin = url->origin();
}

json HubClient::get(const std::string& path, const std::string& token,
                    const std::multimap<std::string, std::string>& query) {
    std::string target = path;
    char sep = '?';
    for (const auto& [k, v] : query) {
        // Repeated keys are all sent, in key order: a=1 and a=2 give "?a=1&a=2". The path goes in
        // as given, so it must hold no query of its own when this one is not empty.
        target += sep + urlEncode(k) + "=" + urlEncode(v);
        sep = '&';
    }
    return send("GET", target, nullptr, token);
}

json HubClient::post(const std::string& path, const json& body, const std::string& token) {
    return send("POST", path, &body, token);
}

json HubClient::put(const std::string& path, const json& body, const std::string& token) {
    return send("PUT", path, &body, token);
}

json HubClient::del(const std::string& path, const std::string& token) { return send("DELETE", path, nullptr, token); }

json HubClient::send(const std::string& method, const std::string& target, const json* body, const std::string& token) {
    // Cleared first, so that lastStatus() does not show an earlier call's failure when this one
    // gets no answer.
    _lastStatus = 0;
    const OriginClient client(_origin, ExchangeLimits{.connectTimeout = std::chrono::seconds(5),
                                                      .deadline = std::chrono::seconds(20)});
    ExchangeHeaders headers{{"Accept", "application/json"}, {"User-Agent", "Shelvio/0.1"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    // Kept in a local because the request holds only a view of it until the exchange ends.
    const std::string text = body ? body->dump() : std::string();
    const ExchangeReply r = method == "GET"    ? client.get(target, headers)
                            : method == "POST" ? client.post(target, headers, text, "application/json")
                            : method == "PUT"  ? client.put(target, headers, text, "application/json")
                                               : client.del(target, headers);
    if (!r.answered) throw std::runtime_error("Hub unreachable: " + r.error);
    std::string refusal;
    // Parsed before the status is looked at, since the reason for a refusal is in the body; a 502
    // without a text under "error" becomes "Hub error 502: request refused".
    json reply = corewire::parseBoundedJson(r.body, &refusal);
    if (r.status < 200 || r.status >= 300) {
        _lastStatus = r.status;
        std::string reason = "request refused";
        if (reply.is_object() && reply.contains("error") && reply["error"].is_string()) {
            reason = reply["error"].get<std::string>();
            // The hub chooses this text, so its length is bounded, in bytes.
            if (reason.size() > 200) reason.resize(200);
        }
        throw std::runtime_error("Hub error " + std::to_string(r.status) + ": " + reason);
    }
    if (!refusal.empty()) throw std::runtime_error("Hub error " + std::to_string(r.status) + ": reply refused: " + refusal);
    if (reply.is_discarded()) throw std::runtime_error("Hub error " + std::to_string(r.status) + ": no JSON reply");
    return reply;
}

}  // namespace core::net
