/*
 * Turns a shared key and a time into a short numeric code and checks codes handed in. totpStep
 * maps the time to a counter; hotp runs that counter through hmacSha1, built on the local Sha1,
 * and cuts the digest down to decimal digits. verifyTotp repeats this for the steps around the
 * current one and returns the step that matched. Nothing is stored here: unless the caller keeps
 * that step and passes it as lastUsedStep next time, the same code matches again within its
 * window.
 */
#include "totp.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace core::auth {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// SHA-1 (FIPS 180-4). The crypto library offers no SHA-1, and RFC 6238 authenticators use it.
class Sha1 final {
public:
    // Bytes gather in _block across calls, so input may come in pieces of any size; the 64th byte
    // triggers compress.
    void update(const uint8_t* data, size_t len) {
        for (size_t i = 0; i < len; ++i) {
            _block[_blockLen++] = data[i];
            if (_blockLen == 64) {
                compress();
                _blockLen = 0;
            }
        }
        _totalBits += static_cast<uint64_t>(len) * 8;
    }

    std::array<uint8_t, 20> finish() {
        // Taken before the padding, because update adds the padding bytes to _totalBits as well.
        const uint64_t bits = _totalBits;
        // 0x80 and zeros fill up to byte 56, leaving 8 for the big-endian length. After a 60-byte
        // message the zeros run through one compress and on to byte 56 of a second block. The
        // object is spent afterwards, as _h is not reset.
        const uint8_t pad = 0x80;
        update(&pad, 1);
        const uint8_t zero = 0;
        while (_blockLen != 56) update(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        update(length, 8);
        std::array<uint8_t, 20> out{};
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(_h[i] >> (24 - 8 * j));
        }
        return out;
    }

private:
    static uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

    void compress() {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = (uint32_t(_block[4 * i]) << 24) | (uint32_t(_block[4 * i + 1]) << 16) |
                   (uint32_t(_block[4 * i + 2]) << 8) | uint32_t(_block[4 * i + 3]);
        }
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = _h[0], b = _h[1], c = _h[2], d = _h[3], e = _h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        // Added to the old state, not assigned, so the result depends on the earlier blocks too;
        // 32-bit wraparound is part of the hash.
        _h[0] += a;
        _h[1] += b;
        _h[2] += c;
        _h[3] += d;
        _h[4] += e;
    }

    uint32_t _h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t _block[64] = {};
    size_t _blockLen = 0;
    uint64_t _totalBits = 0;
};

}  // namespace

std::string base32Encode(const std::vector<uint8_t>& bytes) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    // Only the low "bits" bits of buffer are pending, so older ones may shift out at the top. 0xFF
    // gives 31 ('7'), then its last three bits filled up to 11100, 28 ('4'): "74".
    for (const uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            out += kBase32Alphabet[(buffer >> (bits - 5)) & 0x1F];
            bits -= 5;
        }
    }
    if (bits > 0) out += kBase32Alphabet[(buffer << (5 - bits)) & 0x1F];
    return out;
}

std::optional<std::vector<uint8_t>> base32Decode(std::string_view text) {
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bits = 0;
    for (const char raw : text) {
        if (raw == ' ' || raw == '=' || raw == '-') continue;
        const char c = (raw >= 'a' && raw <= 'z') ? static_cast<char>(raw - 'a' + 'A') : raw;
        const char* at = std::strchr(kBase32Alphabet, c);
        // strchr also finds the terminator, so without the first test a NUL in the text would
        // count as index 32.
        if (c == '\0' || at == nullptr) return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(at - kBase32Alphabet);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    return out;
}

std::vector<uint8_t> hmacSha1(const std::vector<uint8_t>& key, const std::vector<uint8_t>& message) {
    std::array<uint8_t, 64> block{};
    // HMAC works on a 64-byte key block: a longer key is replaced by its digest, a shorter one is
    // followed by the zeros of block{}.
    if (key.size() > block.size()) {
        Sha1 h;
        h.update(key.data(), key.size());
        const auto digest = h.finish();
        std::memcpy(block.data(), digest.data(), digest.size());
    } else {
        std::memcpy(block.data(), key.data(), key.size());
    }
    std::array<uint8_t, 64> inner{}, outer{};
    for (size_t i = 0; i < block.size(); ++i) {
        inner[i] = block[i] ^ 0x36;
        outer[i] = block[i] ^ 0x5c;
    }
    Sha1 ih;
    ih.update(inner.data(), inner.size());
    ih.update(message.data(), message.size());
    const auto innerDigest = ih.finish();
    Sha1 oh;
    oh.update(outer.data(), outer.size());
    oh.update(innerDigest.data(), innerDigest.size());
    const auto digest = oh.finish();
    // These buffers reveal the key; a plain memset just before the return could be optimised away.
    sodium_memzero(block.data(), block.size());
    sodium_memzero(inner.data(), inner.size());
    sodium_memzero(outer.data(), outer.size());
    return {digest.begin(), digest.end()};
}

std::string hotp(const std::vector<uint8_t>& key, uint64_t counter, int digits) {
    std::vector<uint8_t> message(8);
    for (int i = 0; i < 8; ++i) message[i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
    const std::vector<uint8_t> mac = hmacSha1(key, message);
    // The last byte's low four bits pick a start from 0 to 15, so the four bytes read end at index
    // 18 at most. The 0x7F mask leaves a 31-bit number.
    const size_t offset = mac[19] & 0x0F;
    const uint32_t binary = ((uint32_t(mac[offset]) & 0x7F) << 24) | (uint32_t(mac[offset + 1]) << 16) |
                            (uint32_t(mac[offset + 2]) << 8) | uint32_t(mac[offset + 3]);
    // digits must be 1 to 9, as 10^10 does not fit 32 bits. With 6 digits, 1000042 leaves 42,
    // returned as "000042".
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
}

// 59 gives step 1, -1 and -30 give step -1, and -31 gives -2.
int64_t totpStep(int64_t unixSeconds) {
    // Floor division: times before 1970 still fall in the right step.
    return unixSeconds >= 0 ? unixSeconds / kTotpStepSeconds : -((-unixSeconds + kTotpStepSeconds - 1) / kTotpStepSeconds);
}

std::string totpCode(const std::vector<uint8_t>& key, int64_t unixSeconds, int digits) {
    return hotp(key, static_cast<uint64_t>(totpStep(unixSeconds)), digits);
}

std::optional<int64_t> verifyTotp(const std::vector<uint8_t>& key, std::string_view code, int64_t unixSeconds,
                                  std::optional<int64_t> lastUsedStep) {
    // sodium_memcmp below reads expected.size() bytes of code, so another length must be turned
    // away first.
    if (code.size() != static_cast<size_t>(kTotpDigits)) return std::nullopt;
    const int64_t now = totpStep(unixSeconds);
    for (int64_t step = now - kTotpWindowSteps; step <= now + kTotpWindowSteps; ++step) {
        // A negative step would wrap to a huge counter when cast. At second 95 the steps are 2, 3
        // and 4; with lastUsedStep 3 only 4 is tried.
        if (step < 0 || (lastUsedStep && step <= *lastUsedStep)) continue;
        const std::string expected = hotp(key, static_cast<uint64_t>(step));
        if (sodium_memcmp(expected.data(), code.data(), expected.size()) == 0) return step;
    }
    return std::nullopt;
}

}  // namespace core::auth
