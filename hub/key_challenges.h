#pragma once

// The challenges a library signs to prove its key when it registers (directory_routes.cpp):
// random, short-lived and good for one registration each, so that a signed registration seen
// once cannot be sent again. Held in memory and bounded: while the table is full of live
// challenges no new one is given out.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace hub {

class KeyChallenges final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kLifetime{5};
    static constexpr size_t kMaxOutstanding = 20000;

    // A new challenge; nothing while kMaxOutstanding live ones are out.
    std::optional<std::string> issue(Clock::time_point now = Clock::now());
    // Whether `challenge` was given out and is still live; it is used up either way.
    bool redeem(const std::string& challenge, Clock::time_point now = Clock::now());

private:
    std::mutex _mutex;
    std::unordered_map<std::string, Clock::time_point> _issued;  // challenge → when it was made
};

}  // namespace hub
