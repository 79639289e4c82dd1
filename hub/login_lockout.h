#pragma once

// Wrong passphrases counted per account and caller: after kMaxFailures within kWindow from one
// caller address (an IPv6 caller per /64, as the traffic limits count it) that caller is
// refused the account for kWindow from its last failure, before any password hash is checked,
// so a guessing run costs the hub nothing and gets nowhere, while the owner, calling from
// elsewhere, still logs in. Held in memory, bounded in size.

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

    // How long `caller` is still refused `account`; zero when it may try.
    std::chrono::seconds lockedFor(const std::string& account, const std::string& caller,
                                   Clock::time_point now = Clock::now());
    void failed(const std::string& account, const std::string& caller, Clock::time_point now = Clock::now());
    void succeeded(const std::string& account, const std::string& caller);

private:
    struct Failures {
        int count = 0;
        Clock::time_point first;
        Clock::time_point last;
    };
    void forgetExpired(Clock::time_point now);
    static std::string key(const std::string& account, const std::string& caller);

    std::mutex _mutex;
    std::unordered_map<std::string, Failures> _failures;
};

}  // namespace hub
