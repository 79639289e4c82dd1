#include "http_fetch.h"

#include <httplib.h>

#include <cstdio>

namespace core::net {

namespace {

struct SplitUrl {
    std::string origin;  // scheme://host[:port]
    std::string target;  // /path?query
};

bool splitUrl(const std::string& url, SplitUrl& out) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string s = url.substr(0, scheme);
    if (s != "http" && s != "https") return false;
    const auto pathAt = url.find('/', scheme + 3);
    out.origin = url.substr(0, pathAt);
    out.target = pathAt == std::string::npos ? "/" : url.substr(pathAt);
    return out.origin.size() > scheme + 3;
}

}  // namespace

std::string urlEncode(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

FetchResult fetchGet(const std::string& url, const FetchOptions& options) {
    FetchResult result;
    SplitUrl parts;
    if (!splitUrl(url, parts)) {
        result.error = "invalid source address";
        return result;
    }
    try {
        httplib::Client client(parts.origin);
        client.set_connection_timeout(options.connectTimeoutMs / 1000, (options.connectTimeoutMs % 1000) * 1000);
        client.set_read_timeout(options.readTimeoutMs / 1000, (options.readTimeoutMs % 1000) * 1000);
        client.set_follow_location(true);
        httplib::Headers headers{{"Accept", "application/json, application/xml;q=0.9, */*;q=0.5"},
                                 {"User-Agent", "Shelvio/0.1"}};
        for (const auto& [k, v] : options.headers) headers.emplace(k, v);

        std::string body;
        bool tooLarge = false;
        auto res = client.Get(
            parts.target, headers,
            [&](const httplib::Response&) { return true; },
            [&](const char* data, size_t len) {
                if (body.size() + len > options.maxBodyBytes) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, len);
                return true;
            });
        if (tooLarge) {
            result.error = "reply too large";
            return result;
        }
        if (!res) {
            result.error = "connection failed: " + httplib::to_string(res.error());
            return result;
        }
        result.answered = true;
        result.status = res->status;
        result.body = std::move(body);
    } catch (const std::exception& e) {
        result.error = std::string("request failed: ") + e.what();
    }
    return result;
}

}  // namespace core::net
