#pragma once

// Standard base64 (with padding) of the stored keys and sealed secrets.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace core::crypto {

std::string toBase64(const unsigned char* data, size_t len);
// Nothing when `text` is not base64.
std::optional<std::vector<unsigned char>> fromBase64(const std::string& text);

}  // namespace core::crypto
