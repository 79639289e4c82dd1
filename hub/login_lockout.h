#pragma once

// Wrong passphrases counted per account address: after kMaxFailures within kWindow the address
// is refused for kWindow from its last failure, before any password hash is checked, so a
// guessing run costs the hub nothing and gets nowhere. Held in memory, bounded in size.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hub {

class LoginLockout final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxFailures = 10;
    static constexpr std::chrono::minutes kWindow{15};
    static constexpr size_t kMaxTracked = 10000;

    // How long the address is still refused; zero when it may try.
    std::chrono::seconds lockedFor(const std::string& address, Clock::time_point now = Clock::now());
    void failed(const std::string& address, Clock::time_point now = Clock::now());
    void succeeded(const std::string& address);

private:
    struct Failures {
        int count = 0;
        Clock::time_point first;
        Clock::time_point last;
    };
    void forgetExpired(Clock::time_point now);

    std::mutex _mutex;
    std::unordered_map<std::string, Failures> _failures;
};

}  // namespace hub
