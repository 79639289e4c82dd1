/*
 * Decodes little-endian values from bytes the reader does not own. Every read goes through take,
 * which checks the bounds and then advances the position. Strings and byte arrays read a count
 * first, then take that many bytes, and strings must also pass the UTF-8 check.
 */
#include "wire_reader.h"

#include <cstring>

#include "wire_errors.h"

namespace corewire {

namespace {

// Copies with memcpy because a value may start at any, even unaligned, offset; the host must be
// little-endian.
template <typename T>
T getLittleEndian(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

const uint8_t* WireReader::take(size_t n) {
    // Compares with what is left, since _pos + n could wrap. With 10 bytes and _pos 8, take(4)
    // throws because 4 > 2, and _pos stays 8.
    if (n > _len - _pos) {
        throw WireRangeError("Value not in range: reading " + std::to_string(n) +
                             " bytes at offset " + std::to_string(_pos) + " of " +
                             std::to_string(_len));
    }
    const uint8_t* at = _data + _pos;
    _pos += n;
    return at;
}

bool WireReader::readBool() { return *take(1) != 0; }
uint8_t WireReader::readU8() { return *take(1); }
uint16_t WireReader::readU16() { return getLittleEndian<uint16_t>(take(2)); }
int32_t WireReader::readI32() { return getLittleEndian<int32_t>(take(4)); }
uint32_t WireReader::readU32() { return getLittleEndian<uint32_t>(take(4)); }
int64_t WireReader::readI64() { return getLittleEndian<int64_t>(take(8)); }
uint64_t WireReader::readU64() { return getLittleEndian<uint64_t>(take(8)); }
float WireReader::readF32() { return getLittleEndian<float>(take(4)); }
double WireReader::readF64() { return getLittleEndian<double>(take(8)); }

int32_t WireReader::readCount() {
    // Kept so the error names where the count starts, not the offset after it.
    const size_t at = _pos;
    const int32_t n = readI32();
    if (n < 0) {
        throw WireRangeError("Value not in range: negative length " + std::to_string(n) +
                             " at offset " + std::to_string(at));
    }
    return n;
}

std::string WireReader::readString() { return std::string(readStringView()); }

std::string_view WireReader::readStringView() {
    const size_t at = _pos;
    const auto n = static_cast<size_t>(readCount());
    const auto* p = reinterpret_cast<const char*>(take(n));
    if (!isValidUtf8(p, n)) {
        throw WireFormatError("Bad UTF-8 encoding in a String at offset " + std::to_string(at));
    }
    return std::string_view(p, n);
}

std::vector<uint8_t> WireReader::readBytes() {
    const auto n = static_cast<size_t>(readCount());
    const uint8_t* p = take(n);
    return std::vector<uint8_t>(p, p + n);
}

bool isValidUtf8(const char* s, size_t len) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < len) {
        // Eight ASCII bytes at a time: most texts are mostly ASCII.
        while (i + 8 <= len) {
            uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            // A set top bit means one of the eight bytes is not ASCII; the code below then goes
            // byte by byte.
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= len) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;  // continuation byte, overlong lead (C0, C1) or past F4
        }
        // The lead byte itself counts: with extra 2 and 2 bytes left, the sequence is cut short.
        if (len - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E0 80 80 gives 0, below 0x800; F4 90 80 80 gives 0x110000, past the limit.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;  // overlong or out of range
        }
        // For example, ED A0 80 gives 0xD800.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // surrogate
        i += extra + 1;
    }
    return true;
}

}  // namespace corewire
