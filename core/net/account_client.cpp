/*
 * Carries JSON requests to the hub and turns each outcome into a JSON object or an
 * AccountHubError. The constructor reduces the hub address to its origin; get, post and del all
 * pass through send, which builds a client for the call, adds the bearer token if there is one and
 * judges the reply. An error status of 0 means that no HTTP reply was had, be it for an unusable
 * address or a silent hub.
 */
#include "account_client.h"

#include <sodium.h>

#include "http_exchange.h"
#include "peer_client.h"
#include "corewire/bounded_json.h"

namespace core::net {

using nlohmann::json;

AccountClient::AccountClient(std::string hubUrl, std::string token) : _token(std::move(token)) {
    const auto url = parsePeerUrl(hubUrl);
    if (!url) throw AccountHubError(0, "E_HUB_NOT_CONFIGURED: no hub address is set");
    _origin = url->origin();
}

json AccountClient::get(const std::string& path) const { return send("GET", path, nullptr); }
json AccountClient::post(const std::string& path, json body) const {
    // Wipes this function's own copy of the body on every way out, also when send throws. A caller
    // that passes a copy keeps its original unwiped.
    struct Wipe {
        json& j;
        ~Wipe() { wipeTexts(j); }
    } wipe{body};
    return send("POST", path, &body);
}

void wipeTexts(json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        // The text keeps its length and holds NUL bytes afterwards. Object keys and numbers are
        // left as they are.
        sodium_memzero(text.data(), text.size());
    } else if (value.is_structured()) {
        for (auto& item : value) wipeTexts(item);
    }
}
json AccountClient::del(const std::string& path) const { return send("DELETE", path, nullptr); }

json AccountClient::send(const char* method, const std::string& path, const json* body) const {
    const OriginClient client(_origin, ExchangeLimits{.connectTimeout = std::chrono::seconds(5), .deadline = _timeout});
    ExchangeHeaders headers{{"Accept", "application/json"}, {"User-Agent", "Shelvio-core/0.1"}};
    if (!_token.empty()) headers.emplace_back("Authorization", "Bearer " + _token);
    std::string text = body ? body->dump() : std::string();
    const ExchangeReply res = std::string(method) == "GET"    ? client.get(path, headers)
                              : std::string(method) == "POST" ? client.post(path, headers, text, "application/json")
                                                              : client.del(path, headers);
    // The body may hold an auth key or a device token.
    sodium_memzero(text.data(), text.size());
    if (!res.answered) throw AccountHubError(0, "E_HUB_UNREACHABLE: " + res.error);
    std::string refusal;
    // Parsed before the status is judged, since a failure reply carries its error word in the
    // body. The refusal counts only for a 2xx status.
    json answer = corewire::parseBoundedJson(res.body, &refusal);
    if (res.status >= 200 && res.status < 300) {
        if (!refusal.empty()) throw AccountHubError(res.status, "E_HUB_REPLY: the hub's answer was refused: " + refusal);
        if (!answer.is_object()) throw AccountHubError(res.status, "E_HUB_REPLY: the hub's answer is no JSON object");
        return answer;
    }
    // value() throws on anything but an object, hence the test before it. A missing or non-text
    // error ends as "no details".
    std::string word = answer.is_object() && answer.value("error", json()).is_string()
                           ? answer["error"].get<std::string>()
                           : std::string("no details");
    // The word comes from the hub, so its share of the exception text is capped at 200 bytes.
    if (word.size() > 200) word.resize(200);
    if (word == "E_ACCOUNT_EXISTS") throw AccountHubError(res.status, "E_ACCOUNT_EXISTS: an account with this e-mail address exists");
    throw AccountHubError(res.status, "HTTP " + std::to_string(res.status) + ": " + word);
}

}  // namespace core::net
