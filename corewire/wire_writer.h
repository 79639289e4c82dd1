#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ordered_map.h"

namespace corewire {

// Appends wire values to one growing buffer. The buffer comes from an allocator pair so that
// the application can build a request directly in memory owned by the core library.
class WireWriter {
public:
    using AllocFn = uint8_t* (*)(int32_t capacity);
    using GrowFn = uint8_t* (*)(uint8_t* ptr, int32_t oldCapacity, int32_t newCapacity);
    using FreeFn = void (*)(uint8_t* ptr);

    struct Buffer {
        uint8_t* ptr = nullptr;
        int32_t capacity = 0;
        int32_t len = 0;
    };

    // A writer over malloc/realloc; it frees its buffer unless released.
    WireWriter();
    // A writer over a foreign allocator. The caller must release() and hand the buffer on;
    // given `free`, a buffer never released goes back through it.
    WireWriter(AllocFn alloc, GrowFn grow, FreeFn free = nullptr);
    ~WireWriter();
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    void writeBool(bool v);
    void writeU8(uint8_t v);
    void writeU16(uint16_t v);
    void writeI32(int32_t v);
    void writeU32(uint32_t v);
    void writeI64(int64_t v);
    void writeU64(uint64_t v);
    void writeF32(float v);
    void writeF64(double v);
    void writeString(std::string_view v);
    void writeBytes(const std::vector<uint8_t>& v);
    // Counts and lengths travel as 4-byte integers.
    void writeCount(size_t n);
    // The presence byte of an optional value.
    void writePresence(bool present) { writeBool(present); }
    void writeRaw(const uint8_t* data, size_t len);
    // Rewrites the 4-byte integer at `offset`: for a count that is known only after its items.
    void overwriteI32(int32_t offset, int32_t v);
    // Grows the buffer to hold at least `capacity` bytes at once, for a message whose size is
    // roughly known, instead of doubling up to it.
    void reserveCapacity(size_t capacity);

    const uint8_t* data() const { return _buf; }
    int32_t size() const { return _len; }
    int32_t capacity() const { return _cap; }
    std::vector<uint8_t> bytes() const { return {_buf, _buf + _len}; }

    // Hands the buffer over; the writer is empty afterwards.
    Buffer release();

private:
    uint8_t* reserve(size_t extra);

    AllocFn _alloc;
    GrowFn _grow;
    FreeFn _free;
    bool _ownsMemory;
    uint8_t* _buf = nullptr;
    int32_t _cap = 0;
    int32_t _len = 0;
};

template <typename T, typename F>
void writeList(WireWriter& w, const std::vector<T>& items, F&& encodeItem) {
    w.writeCount(items.size());
    for (const auto& item : items) encodeItem(w, item);
}

template <typename T, typename F>
void writeOpt(WireWriter& w, const std::optional<T>& v, F&& encodeValue) {
    w.writePresence(v.has_value());
    if (v) encodeValue(w, *v);
}

inline void writeOptString(WireWriter& w, const std::optional<std::string>& v) {
    writeOpt(w, v, [](WireWriter& ww, const std::string& s) { ww.writeString(s); });
}
inline void writeOptI32(WireWriter& w, const std::optional<int32_t>& v) {
    writeOpt(w, v, [](WireWriter& ww, int32_t x) { ww.writeI32(x); });
}
inline void writeOptI64(WireWriter& w, const std::optional<int64_t>& v) {
    writeOpt(w, v, [](WireWriter& ww, int64_t x) { ww.writeI64(x); });
}
inline void writeOptF64(WireWriter& w, const std::optional<double>& v) {
    writeOpt(w, v, [](WireWriter& ww, double x) { ww.writeF64(x); });
}
inline void writeOptBool(WireWriter& w, const std::optional<bool>& v) {
    writeOpt(w, v, [](WireWriter& ww, bool x) { ww.writeBool(x); });
}
inline void writeStringList(WireWriter& w, const std::vector<std::string>& v) {
    writeList(w, v, [](WireWriter& ww, const std::string& s) { ww.writeString(s); });
}
inline void writeOptStringList(WireWriter& w, const std::optional<std::vector<std::string>>& v) {
    writeOpt(w, v, [](WireWriter& ww, const std::vector<std::string>& l) { writeStringList(ww, l); });
}

// Map<String, V>: exactly List<(String, V)>, in the map's order.
template <typename V, typename F>
void writeMap(WireWriter& w, const OrderedMap<V>& m, F&& encodeValue) {
    w.writeCount(m.size());
    for (const auto& [k, v] : m) {
        w.writeString(k);
        encodeValue(w, v);
    }
}

}  // namespace corewire
