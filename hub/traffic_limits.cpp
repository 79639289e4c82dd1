/*
 * Admits or refuses write requests by counting them, and their declared bytes, per rule and caller
 * in fixed windows. admit turns an address into a caller key and passes it to admitKey, which
 * applies the first rule matching method and path. Both the lookup and the counting happen under
 * _mutex, which forgetExpired expects to be held already. A rule's position in _rules is part of
 * the usage keys, so the rules must keep their order after construction.
 */
#include "traffic_limits.h"

#include <algorithm>
#include <arpa/inet.h>

#include "corewire/relay_protocol.h"

namespace hub {

std::vector<TrafficRule> TrafficLimits::defaults() {
    constexpr uint64_t MiB = 1024 * 1024;
    const std::chrono::seconds hour{3600};
    // After the pattern come the request cap, the byte cap and the window. A cap of 0 is no cap:
    // mailbox creation stops at 60 requests an hour whatever their size.
    return {
        {"mailbox creation", "POST", std::string(corewire::relay::kMailboxRoot), 60, 0, hour},
        {"deposits", "POST", corewire::relay::messagesPath("([A-Za-z0-9_-]+)"), 3000, 512 * MiB, hour},
        {"registrations", "POST", "/directory/v1/nodes", 30, 0, hour},
        {"registration challenges", "POST", "/directory/v1/challenges", 60, 0, hour},
        // Each attempt is an Argon2 check.
        {"recoveries", "POST", "/directory/v1/nodes/([A-Za-z0-9_-]+)/recover", 20, 0, hour},
        {"follows", "POST", "/directory/v1/follows", 240, 0, hour},
        {"borrow requests", "POST", "/directory/v1/borrow-requests", 240, 0, hour},
        {"feedback", "POST", "/api/feedback", 20, 4 * MiB, hour},
        {"accounts", "POST", "/account/v1/accounts", 20, 0, hour},
        {"account blobs", "POST", "/account/v1/accounts/([0-9a-f]{32})/blobs", 3000, 512 * MiB, hour},
    };
}

TrafficLimits::TrafficLimits(std::vector<TrafficRule> rules, bool countLoopback) : _countLoopback(countLoopback) {
    for (TrafficRule& r : rules) {
        // The pattern is compiled before r is moved from, as it reads r.pattern.
        httpserve::PathPattern pattern(r.pattern);
        _rules.push_back({std::move(r), std::move(pattern)});
    }
}

bool TrafficLimits::loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

std::string TrafficLimits::callerKey(const std::string& address) {
    in6_addr v6{};
    // Text that is not a valid IPv6 address, plain IPv4 included, is its own key.
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
    // A v4-mapped address is the v4 caller it maps.
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // The last four bytes are printed as plain IPv4, so one caller has the same count in either
    // notation.
    if (std::equal(kMapped, kMapped + 12, v6.s6_addr)) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        return text;
    }
    // Clearing the low 8 of 16 bytes leaves the 64-bit prefix, so changing the host part brings no
    // new allowance.
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

void TrafficLimits::forgetExpired(Clock::time_point now) {
    for (auto it = _usage.begin(); it != _usage.end();) {
        // The key starts with the rule's index, which gives the window to judge by: "3|..." is
        // rule 3.
        const size_t index = std::stoul(it->first.substr(0, it->first.find('|')));
        if (now - it->second.start >= _rules[index].rule.window) {
            it = _usage.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<std::chrono::seconds> TrafficLimits::admit(const std::string& method, const std::string& path,
                                                         const std::string& address, uint64_t bodyBytes,
                                                         Clock::time_point now) {
    if (!_countLoopback && loopback(address)) return std::nullopt;
    return admitKey(method, path, callerKey(address), bodyBytes, now);
}

std::optional<std::chrono::seconds> TrafficLimits::admitKey(const std::string& method, const std::string& path,
                                                            const std::string& caller, uint64_t bodyBytes,
                                                            Clock::time_point now) {
    std::lock_guard lock(_mutex);
    for (size_t i = 0; i < _rules.size(); ++i) {
        const TrafficRule& rule = _rules[i].rule;
        if (rule.method != method || !_rules[i].pattern.match(path)) continue;
        const std::string key = std::to_string(i) + "|" + caller;
        auto it = _usage.find(key);
        // The window runs from its first counted request and does not slide; once over, counting
        // starts afresh.
        if (it != _usage.end() && now - it->second.start >= rule.window) {
            _usage.erase(it);
            it = _usage.end();
        }
        if (it == _usage.end()) {
            // The sweep walks the whole table, so it waits until the table is full. If live
            // entries still fill it, the new caller is told to wait a minute.
            if (_usage.size() >= kMaxTracked) forgetExpired(now);
            if (_usage.size() >= kMaxTracked) return std::chrono::seconds(60);
            it = _usage.emplace(key, Usage{now, 0, 0}).first;
        }
        Usage& u = it->second;
        const bool tooMany = rule.maxRequests > 0 && u.requests >= rule.maxRequests;
        // The first request of a window passes whatever its size. Under the 4 MiB feedback rule a
        // first body of 5 MiB is admitted, and the next request is refused.
        const bool tooMuch = rule.maxBytes > 0 && u.bytes + bodyBytes > rule.maxBytes && u.requests > 0;
        if (tooMany || tooMuch) {
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(rule.window - (now - u.start));
            // Rounding down would give 0 in the last fraction of a second, so the wait is at least
            // 1. A refusal is not counted and does not lengthen the window.
            return std::max(left, std::chrono::seconds(1));
        }
        ++u.requests;
        u.bytes += bodyBytes;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace hub
