/*
 * Draws bytes from libsodium's random generator and spells each as two hex digits.
 */
#include "random_hex.h"

#include <sodium.h>

#include <vector>

namespace core::crypto {

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // One extra for the closing NUL, popped below.
    std::string out(bytes * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), raw.data(), raw.size());
    out.pop_back();
    return out;
}

}  // namespace core::crypto
