#pragma once

// Random tokens and ids, as lower-case hex.

#include <cstddef>
#include <string>

namespace core::crypto {

// `bytes` random bytes as 2 * `bytes` hex digits.
std::string randomHex(size_t bytes);

}  // namespace core::crypto
