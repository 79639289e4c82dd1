#pragma once

// Time-based one-time codes (RFC 6238 over RFC 4226): HMAC-SHA-1, 30-second steps, and the
// base32 text form authenticator apps take secrets in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::auth {

inline constexpr int kTotpDigits = 6;
inline constexpr int64_t kTotpStepSeconds = 30;
// Codes of the steps just before and after the current one are accepted too (clock drift).
inline constexpr int64_t kTotpWindowSteps = 1;

// RFC 4648 base32, upper case, without padding.
std::string base32Encode(const std::vector<uint8_t>& bytes);
// Case, blanks and padding are ignored; nothing for any other character.
std::optional<std::vector<uint8_t>> base32Decode(std::string_view text);

// The 20-byte HMAC-SHA-1 of `message` under `key`.
std::vector<uint8_t> hmacSha1(const std::vector<uint8_t>& key, const std::vector<uint8_t>& message);
// The HOTP value of `counter`, `digits` long with leading zeros.
std::string hotp(const std::vector<uint8_t>& key, uint64_t counter, int digits = kTotpDigits);
// The step that `unixSeconds` falls in.
int64_t totpStep(int64_t unixSeconds);
std::string totpCode(const std::vector<uint8_t>& key, int64_t unixSeconds, int digits = kTotpDigits);

// The step whose code `code` is, within the window around `unixSeconds` and later than
// `lastUsedStep` (a code is good once); nothing when none matches.
std::optional<int64_t> verifyTotp(const std::vector<uint8_t>& key, std::string_view code, int64_t unixSeconds,
                                  std::optional<int64_t> lastUsedStep);

}  // namespace core::auth
