/*
 * Wraps libsodium's base64 calls so that callers get containers of the exact length.
 */
#include "base64.h"

#include <sodium.h>

#include <cstring>

namespace core::crypto {

std::string toBase64(const unsigned char* data, size_t len) {
    // The macro counts the closing NUL: one input byte gives 5, cut to 4 below.
    std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::vector<unsigned char>> fromBase64(const std::string& text) {
    // Decoded bytes never outnumber the characters, so text.size() is room enough.
    std::vector<unsigned char> out(text.size());
    size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

}  // namespace core::crypto
