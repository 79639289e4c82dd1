#pragma once

// How much one caller address may ask of the hub's write routes: requests and body bytes per
// window, per route class (mailbox creation, deposits, node registrations, their challenges
// and recoveries, follows, borrow requests, feedback, accounts, account blobs). Counted from
// the request line and headers, before a body is read, so a flood costs a refusal and nothing
// more. IPv6 callers are counted per /64, the block one machine usually holds. Held in memory
// and bounded: when the table is full of live entries, callers it does not know yet are
// refused until entries expire. Loopback callers are this machine's own programs and are not
// counted unless asked (a hub behind a reverse proxy on the same host asks: there the proxy
// names the caller). The same rules can count other callers than addresses, such as the node
// a write token names.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "httpserve/path_pattern.h"

namespace hub {

struct TrafficRule {
    std::string name;     // the class, for the log
    std::string method;
    std::string pattern;  // a whole-path pattern (httpserve/path_pattern.h)
    int maxRequests = 0;  // per window; 0: no count limit
    uint64_t maxBytes = 0;  // declared body bytes per window; 0: no volume limit
    std::chrono::seconds window{3600};
};

class TrafficLimits final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxTracked = 50000;

    // What the hub enforces unless told otherwise: generous for a library and its devices,
    // tight for a script.
    static std::vector<TrafficRule> defaults();

    explicit TrafficLimits(std::vector<TrafficRule> rules, bool countLoopback = false);

    // Nothing when the request may go on; else how long the caller should wait. Counts the
    // request when it is admitted.
    std::optional<std::chrono::seconds> admit(const std::string& method, const std::string& path,
                                              const std::string& address, uint64_t bodyBytes,
                                              Clock::time_point now = Clock::now());

    // As admit(), for a caller named by `key` as it is: no address folding, no loopback exemption.
    std::optional<std::chrono::seconds> admitKey(const std::string& method, const std::string& path,
                                                 const std::string& key, uint64_t bodyBytes,
                                                 Clock::time_point now = Clock::now());

    // The key a caller is counted under: the address, or its /64 for IPv6.
    static std::string callerKey(const std::string& address);
    static bool loopback(const std::string& address);

private:
    struct Rule {
        TrafficRule rule;
        httpserve::PathPattern pattern;
    };
    struct Usage {
        Clock::time_point start;
        int requests = 0;
        uint64_t bytes = 0;
    };
    void forgetExpired(Clock::time_point now);

    std::vector<Rule> _rules;
    bool _countLoopback = false;
    std::mutex _mutex;
    std::unordered_map<std::string, Usage> _usage;  // "<rule index>|<caller key>"
};

}  // namespace hub
