/*
 * Counts failed logins per account and caller in one mutex-guarded table, and locks a pair out
 * once its count reaches kMaxFailures. Ask lockedFor before reporting failed: it also clears a
 * lock that has run out, while failed alone would add to the full count and lock the pair again. A
 * success drops the pair's entry, and its count with it.
 */
#include "hub/login_lockout.h"

#include <algorithm>

#include "hub/traffic_limits.h"

namespace hub {

std::string LoginLockout::key(const std::string& account, const std::string& caller) {
    return TrafficLimits::callerKey(caller) + "|" + account;
}

std::chrono::seconds LoginLockout::lockedFor(const std::string& account, const std::string& caller,
                                             Clock::time_point now) {
    const std::string address = key(account, caller);
    std::lock_guard lock(_mutex);
    const auto it = _failures.find(address);
    if (it == _failures.end() || it->second.count < kMaxFailures) return std::chrono::seconds(0);
    // The lock runs from the last failure, so one reported while it holds extends it.
    const auto until = it->second.last + kWindow;
    if (now >= until) {
        _failures.erase(it);
        return std::chrono::seconds(0);
    }
    // Rounded up, so 200 ms left gives 1 and not 0, which would mean not locked.
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(until - now));
}

void LoginLockout::failed(const std::string& account, const std::string& caller, Clock::time_point now) {
    const std::string address = key(account, caller);
    std::lock_guard lock(_mutex);
    // A pair already tracked adds no entry, so only a new one has to make room.
    if (_failures.size() >= kMaxTracked && !_failures.count(address)) forgetExpired(now);
    // Still full of live entries: the oldest run is dropped rather than growing without end.
    if (_failures.size() >= kMaxTracked && !_failures.count(address)) {
        const auto oldest = std::min_element(_failures.begin(), _failures.end(),
                                             [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        _failures.erase(oldest);
    }
    Failures& f = _failures[address];
    // Failures further apart than the window start a new count.
    if (f.count > 0 && f.count < kMaxFailures && now - f.first > kWindow) f.count = 0;
    if (f.count == 0) f.first = now;
    ++f.count;
    f.last = now;
}

void LoginLockout::succeeded(const std::string& account, const std::string& caller) {
    const std::string address = key(account, caller);
    std::lock_guard lock(_mutex);
    _failures.erase(address);
}

// Takes no lock itself: the caller must hold _mutex.
void LoginLockout::forgetExpired(Clock::time_point now) {
    for (auto it = _failures.begin(); it != _failures.end();) {
        if (now - it->second.last > kWindow) it = _failures.erase(it);
        else ++it;
    }
}

}  // namespace hub
