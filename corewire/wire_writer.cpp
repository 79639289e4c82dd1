/*
 * Encodes values into one growing buffer, in the layout WireReader reads. Appending goes through
 * reserve, which allocates on first use, grows when needed, advances the length and returns where
 * to write. Memory comes from malloc or from functions the caller supplies, until release hands
 * the buffer over.
 */
#include "wire_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core_abi.h"

namespace corewire {

namespace {

uint8_t* mallocAlloc(int32_t capacity) {
    return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
}

// The old capacity is not needed by realloc, which on failure leaves the old block intact for the
// destructor.
uint8_t* mallocGrow(uint8_t* ptr, int32_t, int32_t newCapacity) {
    return static_cast<uint8_t*>(std::realloc(ptr, static_cast<size_t>(newCapacity)));
}

template <typename T>
void putLittleEndian(uint8_t* out, T v) {
    // x86-64 is little-endian: host order is wire order.
    std::memcpy(out, &v, sizeof v);
}

}  // namespace

// Set after delegating, because the other constructor clears the flag.
WireWriter::WireWriter() : WireWriter(mallocAlloc, mallocGrow) { _ownsMemory = true; }

WireWriter::WireWriter(AllocFn alloc, GrowFn grow, FreeFn free)
    : _alloc(alloc), _grow(grow), _free(free), _ownsMemory(false) {}

WireWriter::~WireWriter() {
    if (!_buf) return;
    if (_ownsMemory) {
        std::free(_buf);
    } else if (_free) {
        _free(_buf);
    }
}

uint8_t* WireWriter::reserve(size_t extra) {
    if (!_buf) {
        _buf = _alloc(CORE_REQUEST_INITIAL_CAPACITY);
        if (!_buf) throw std::bad_alloc();
        _cap = CORE_REQUEST_INITIAL_CAPACITY;
    }
    const size_t needed = static_cast<size_t>(_len) + extra;
    if (needed > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("wire buffer would exceed 2 GiB");
    }
    if (needed > static_cast<size_t>(_cap)) {
        // Doubling keeps repeated small writes cheap, but a larger need wins: at capacity 1000 and
        // length 990, 20 more bytes grow it to 2000, 5000 more to 5990.
        const size_t doubled = static_cast<size_t>(_cap) * 2;
        const auto newCap = static_cast<int32_t>(
            std::min<size_t>(std::max(doubled, needed), std::numeric_limits<int32_t>::max()));
        uint8_t* grown = _grow(_buf, _cap, newCap);
        if (!grown) throw std::bad_alloc();
        _buf = grown;
        _cap = newCap;
    }
    // Valid only until the next growth, which may move the buffer.
    uint8_t* at = _buf + _len;
    _len = static_cast<int32_t>(needed);
    return at;
}

void WireWriter::writeBool(bool v) { *reserve(1) = v ? 1 : 0; }
void WireWriter::writeU8(uint8_t v) { *reserve(1) = v; }
void WireWriter::writeU16(uint16_t v) { putLittleEndian(reserve(2), v); }
void WireWriter::writeI32(int32_t v) { putLittleEndian(reserve(4), v); }
void WireWriter::writeU32(uint32_t v) { putLittleEndian(reserve(4), v); }
void WireWriter::writeI64(int64_t v) { putLittleEndian(reserve(8), v); }
void WireWriter::writeU64(uint64_t v) { putLittleEndian(reserve(8), v); }
void WireWriter::writeF32(float v) { putLittleEndian(reserve(4), v); }
void WireWriter::writeF64(double v) { putLittleEndian(reserve(8), v); }

void WireWriter::overwriteI32(int32_t offset, int32_t v) {
    // Widened so that offset + 4 cannot overflow. With length 10, offset 6 is the last one
    // accepted.
    if (offset < 0 || static_cast<int64_t>(offset) + 4 > _len) throw std::out_of_range("overwriteI32 past the end");
    putLittleEndian(_buf + offset, v);
}

void WireWriter::reserveCapacity(size_t capacity) {
    if (capacity <= static_cast<size_t>(_cap)) return;
    if (capacity > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("wire buffer would exceed 2 GiB");
    }
    const auto newCap = static_cast<int32_t>(capacity);
    // Without a buffer, this allocates the asked size directly instead of the initial capacity.
    uint8_t* grown = _buf ? _grow(_buf, _cap, newCap) : _alloc(newCap);
    if (!grown) throw std::bad_alloc();
    _buf = grown;
    _cap = newCap;
}

void WireWriter::writeCount(size_t n) {
    // The cast would change a larger count, possibly to a negative one that readCount rejects.
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("wire count exceeds a signed 32-bit integer");
    }
    writeI32(static_cast<int32_t>(n));
}

void WireWriter::writeRaw(const uint8_t* data, size_t len) {
    // An empty source may have a null pointer, which memcpy does not allow; reserve(0) still makes
    // sure a buffer exists.
    if (len == 0) {
        reserve(0);
        return;
    }
    std::memcpy(reserve(len), data, len);
}

void WireWriter::writeString(std::string_view v) {
    writeCount(v.size());
    writeRaw(reinterpret_cast<const uint8_t*>(v.data()), v.size());
}

void WireWriter::writeBytes(const std::vector<uint8_t>& v) {
    writeCount(v.size());
    writeRaw(v.data(), v.size());
}

WireWriter::Buffer WireWriter::release() {
    // Even an unused writer hands out an allocated buffer, with length 0.
    if (!_buf) reserve(0);
    Buffer b{_buf, _cap, _len};
    // Forgetting the pointer passes ownership to the caller: the destructor frees nothing, and a
    // later write starts a new buffer.
    _buf = nullptr;
    _cap = 0;
    _len = 0;
    return b;
}

}  // namespace corewire
