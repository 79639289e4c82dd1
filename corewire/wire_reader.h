#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ordered_map.h"

namespace corewire {

// Walks the bytes of a reply, an event or a request. A read past the end or a negative length
// raises WireRangeError; malformed UTF-8 raises WireFormatError. Leftover bytes are ignored.
class WireReader {
public:
    WireReader(const uint8_t* data, size_t len) : _data(data), _len(len) {}
    explicit WireReader(const std::vector<uint8_t>& bytes) : WireReader(bytes.data(), bytes.size()) {}

    bool readBool();
    uint8_t readU8();
    uint16_t readU16();
    int32_t readI32();
    uint32_t readU32();
    int64_t readI64();
    uint64_t readU64();
    float readF32();
    double readF64();
    std::string readString();
    // The same checks, without a copy: the text stays in the reader's bytes.
    std::string_view readStringView();
    std::vector<uint8_t> readBytes();
    // Steps over a String (its length checked, its text not): to find where records start.
    void skipString() { take(static_cast<size_t>(readCount())); }
    void skipBytes(size_t n) { take(n); }
    // A count or length: a signed 4-byte integer that must not be negative.
    int32_t readCount();
    bool readPresence() { return readBool(); }

    size_t position() const { return _pos; }
    // Where the next value starts.
    const uint8_t* cursor() const { return _data + _pos; }
    size_t remaining() const { return _len - _pos; }

private:
    const uint8_t* take(size_t n);

    const uint8_t* _data;
    size_t _len;
    size_t _pos = 0;
};

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const char* s, size_t len);

template <typename F>
auto readList(WireReader& r, F&& decodeItem) {
    using T = std::decay_t<decltype(decodeItem(r))>;
    const int32_t n = r.readCount();
    std::vector<T> out;
    // Each item takes at least one byte, so a count beyond what is left is a truncated reply.
    if (static_cast<size_t>(n) <= r.remaining()) out.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) out.push_back(decodeItem(r));
    return out;
}

template <typename F>
auto readOpt(WireReader& r, F&& decodeValue) {
    using T = std::decay_t<decltype(decodeValue(r))>;
    if (!r.readPresence()) return std::optional<T>{};
    return std::optional<T>{decodeValue(r)};
}

inline std::optional<std::string> readOptString(WireReader& r) {
    return readOpt(r, [](WireReader& rr) { return rr.readString(); });
}
inline std::optional<int32_t> readOptI32(WireReader& r) {
    return readOpt(r, [](WireReader& rr) { return rr.readI32(); });
}
inline std::optional<int64_t> readOptI64(WireReader& r) {
    return readOpt(r, [](WireReader& rr) { return rr.readI64(); });
}
inline std::optional<double> readOptF64(WireReader& r) {
    return readOpt(r, [](WireReader& rr) { return rr.readF64(); });
}
inline std::optional<bool> readOptBool(WireReader& r) {
    return readOpt(r, [](WireReader& rr) { return rr.readBool(); });
}
inline std::vector<std::string> readStringList(WireReader& r) {
    return readList(r, [](WireReader& rr) { return rr.readString(); });
}
inline std::optional<std::vector<std::string>> readOptStringList(WireReader& r) {
    return readOpt(r, [](WireReader& rr) { return readStringList(rr); });
}

// Map<String, V>: a later pair with a key already read replaces its value in place.
template <typename F>
auto readMap(WireReader& r, F&& decodeValue) {
    using V = std::decay_t<decltype(decodeValue(r))>;
    OrderedMap<V> m;
    const int32_t n = r.readCount();
    for (int32_t i = 0; i < n; ++i) {
        std::string k = r.readString();
        m.set(std::move(k), decodeValue(r));
    }
    return m;
}

}  // namespace corewire
