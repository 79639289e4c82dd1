/*
 * Turns the text of a peer's address into a checked PeerUrl, sends a GET to it and reads whole
 * numbers from the reply's headers. Hosts are stored in one normal form without brackets, and
 * origin() puts the brackets back where the request needs them. Failures of an exchange come back
 * as a text in the reply, with its answered flag left false, rather than as exceptions.
 */
#include "peer_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "http_exchange.h"

namespace core::net {

namespace {

std::string lower(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::string PeerUrl::origin() const {
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string normalizeHost(std::string host) {
    // Lower case comes first, so that "::FFFF:" matches the prefix below, and the brackets go
    // before it, as the prefix must stand at the start.
    host = lower(std::move(host));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    constexpr std::string_view mapped = "::ffff:";
    if (host.rfind(mapped, 0) == 0 && host.find('.') != std::string::npos) host = host.substr(mapped.size());
    return host;
}

std::optional<PeerUrl> parsePeerUrl(const std::string& url) {
    // Blanks, control characters and bytes past ASCII have no place in an address: taken into
    // a request they could end its line.
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
    }
    const auto sep = url.find("://");
    if (sep == std::string::npos) return std::nullopt;
    PeerUrl out;
    out.scheme = lower(url.substr(0, sep));
    if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
    std::string rest = url.substr(sep + 3);
    const auto slash = rest.find('/');
    if (slash != std::string::npos) {
        // A base address: at most a trailing "/" after the authority.
        if (rest.find_first_not_of('/', slash) != std::string::npos) return std::nullopt;
        rest = rest.substr(0, slash);
    }
    // User info, a query, a fragment or a backslash would blur which part is the host, so the
    // address is refused.
    if (rest.empty() || rest.find_first_of("@?#\\ ") != std::string::npos) return std::nullopt;
    std::string host;
    std::string port;
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        const auto colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) port = rest.substr(colon + 1);
        // A colon left in the host means an IPv6 address without brackets: "::1" would split into
        // host ":" and port "1".
        if (host.find(':') != std::string::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    out.host = normalizeHost(host);
    // The default holds when no port is given, also for an address ending in a bare ":".
    out.port = out.scheme == "https" ? 443 : 80;
    if (!port.empty()) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole text must be a number from 1 to 65535: "80a", "0" and "65536" are refused.
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
        out.port = value;
    }
    return out;
}

PeerReply peerGet(const PeerUrl& peer, const std::string& target, const PeerLimits& limits,
                  const std::map<std::string, std::string>& headers) {
    PeerReply reply;
    try {
        ExchangeHeaders sent{{"Accept", "application/json"}, {"User-Agent", "Shelvio-core/0.1"}};
        // Added after the two fixed headers, without replacing them when a name is the same.
        for (const auto& [k, v] : headers) sent.emplace_back(k, v);
        const OriginClient client(peer.origin(), ExchangeLimits{.connectTimeout = limits.connectTimeout,
                                                                .deadline = limits.total,
                                                                .maxBodyBytes = limits.maxBodyBytes,
                                                                .cancel = limits.cancel});
        ExchangeReply res = client.get(target, sent);
        // The two specific failures are tested before the general one, so that each keeps its own
        // text.
        if (res.failure == ExchangeFailure::TooLarge) {
            reply.error = "peer reply too large";
            return reply;
        }
        if (res.failure == ExchangeFailure::Deadline) {
            reply.error = "peer reply too slow";
            return reply;
        }
        if (!res.answered) {
            reply.error = "peer unreachable: " + res.error;
            return reply;
        }
        reply.answered = true;
        reply.status = res.status;
        reply.body = std::move(res.body);
        // emplace keeps the first value when a header comes twice, also when the two names differ
        // only in case.
        for (auto& [k, v] : res.headers) reply.headers.emplace(lower(k), std::move(v));
    } catch (const std::exception& e) {
        reply.error = std::string("peer request failed: ") + e.what();
    }
    return reply;
}

// The name must be given in lower case, as peerGet stores the names so and the lookup is exact.
std::optional<int64_t> integerHeader(const PeerReply& reply, const char* name) {
    const auto it = reply.headers.find(name);
    if (it == reply.headers.end()) return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
    // Anything after the digits voids the value: "12" gives 12, "12abc" and an empty text give
    // nothing.
    if (ec != std::errc() || end != it->second.data() + it->second.size()) return std::nullopt;
    return v;
}

}  // namespace core::net
