#pragma once

// Secrets sealed under a 32-byte key with XChaCha20-Poly1305: the nonce, then the ciphertext, as
// base64. The label goes in as associated data, so a text sealed for one use never opens as another.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace core::crypto {

inline constexpr size_t kSealKeyBytes = 32;
using SealKey = std::array<unsigned char, kSealKeyBytes>;

std::string seal(const SealKey& key, const std::string& label, const unsigned char* plain, size_t len);
std::string seal(const SealKey& key, const std::string& label, const std::string& plain);
// Nothing when `sealed` is no base64, too short, or does not open under this key and label.
std::optional<std::string> unseal(const SealKey& key, const std::string& label, const std::string& sealed);

}  // namespace core::crypto
