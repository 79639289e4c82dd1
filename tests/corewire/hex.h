/*
 * Parses spaced hex into bytes and prints bytes back as upper-case pairs split by single spaces.
 * Running an expected literal through both directions gives it the printed form, so letter case
 * and grouping don't affect a comparison.
 */
#pragma once

// Byte strings written as "03 00 00 00 61", so a test reads like the wire layout it checks.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_hex {

inline std::vector<uint8_t> bytes(std::string_view text) {
    std::vector<uint8_t> out;
    int nibbles = 0;
    uint8_t cur = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '|') continue;
        else throw std::invalid_argument("bad hex digit");
        // The high digit comes first: "6b" gives 6, then (6 << 4) | 11 = 0x6B. Separators don't
        // touch the count.
        cur = static_cast<uint8_t>((cur << 4) | v);
        if (++nibbles == 2) {
            out.push_back(cur);
            nibbles = 0;
            cur = 0;
        }
    }
    if (nibbles) throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::string text(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        // A space, two digits and the terminator fill the four chars exactly.
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

inline std::string text(const std::vector<uint8_t>& v) { return text(v.data(), v.size()); }

// Normalised spelling of a hex literal, for readable comparisons.
inline std::string norm(std::string_view hex) { return text(bytes(hex)); }

}  // namespace test_hex
