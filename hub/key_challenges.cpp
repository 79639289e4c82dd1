/*
 * Hands out random challenges and takes each back at most once, both against one mutex-guarded
 * table of issue times.
 */
#include "hub/key_challenges.h"

#include <sodium.h>

namespace hub {

std::optional<std::string> KeyChallenges::issue(Clock::time_point now) {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::lock_guard lock(_mutex);
    if (_issued.size() >= kMaxOutstanding) {
        // Expired entries are swept only here, once the table is full; until then they linger,
        // which is why redeem checks the age itself.
        for (auto it = _issued.begin(); it != _issued.end();) {
            if (now - it->second >= kLifetime) it = _issued.erase(it);
            else ++it;
        }
        if (_issued.size() >= kMaxOutstanding) return std::nullopt;
    }
    _issued.emplace(text, now);
    return std::string(text);
}

bool KeyChallenges::redeem(const std::string& challenge, Clock::time_point now) {
    std::lock_guard lock(_mutex);
    const auto it = _issued.find(challenge);
    if (it == _issued.end()) return false;
    const bool live = now - it->second < kLifetime;
    // Lookup and erase share one lock, so two concurrent calls cannot both redeem it.
    _issued.erase(it);
    return live;
}

}  // namespace hub
