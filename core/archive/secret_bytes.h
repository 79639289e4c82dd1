#pragma once

// A secret held in memory of its own and zero-filled when it goes, on every path.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace core::archive {

class SecretBytes final {
public:
    SecretBytes() = default;
    // Takes the bytes and zero-fills `source`.
    explicit SecretBytes(std::vector<uint8_t>& source);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    const uint8_t* data() const { return _bytes.data(); }
    size_t size() const { return _bytes.size(); }
    bool empty() const { return _bytes.empty(); }
    void wipe();

private:
    std::vector<uint8_t> _bytes;
};

}  // namespace core::archive
