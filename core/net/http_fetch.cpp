/*
 * Fetches a URL with one GET and turns failures, exceptions from the exchange included, into a
 * short error text on the result; it also percent-encodes text for use inside a URL. The address
 * is checked first, then the transfer is left to exchange(), and two of its failures get texts of
 * their own before the general one.
 */
#include "http_fetch.h"

#include <cctype>
#include <cstdio>

#include "http_exchange.h"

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
    // Unsigned, since std::isalnum is undefined for negative values other than EOF. A slash is
    // encoded too, so this takes one part of a URL, not a whole one: "a b/c" gives "a%20b%2Fc".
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
    // The parts serve only as a check; the request below takes the URL whole.
    if (!splitUrl(url, parts)) {
        result.error = "invalid source address";
        return result;
    }
    try {
        ExchangeRequest request;
        request.url = url;
        request.headers = {{"Accept", "application/json, application/xml;q=0.9, */*;q=0.5"},
                           {"User-Agent", "Shelvio/0.1"}};
        for (const auto& [k, v] : options.headers) request.headers.emplace_back(k, v);
        request.limits.connectTimeout = std::chrono::milliseconds(options.connectTimeoutMs);
        request.limits.deadline = std::chrono::milliseconds(options.readTimeoutMs);
        request.limits.maxBodyBytes = options.maxBodyBytes;
        request.limits.followRedirects = true;
        ExchangeReply reply = exchange(request);
        if (reply.failure == ExchangeFailure::TooLarge) {
            result.error = "reply too large";
            return result;
        }
        if (reply.failure == ExchangeFailure::InvalidAddress) {
            result.error = "invalid source address";
            return result;
        }
        if (!reply.answered) {
            result.error = "connection failed: " + reply.error;
            return result;
        }
        result.answered = true;
        result.status = reply.status;
        result.body = std::move(reply.body);
    } catch (const std::exception& e) {
        result.error = std::string("request failed: ") + e.what();
    }
    return result;
}

}  // namespace core::net
