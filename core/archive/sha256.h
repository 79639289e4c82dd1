#pragma once

// SHA-256 for the archive's digests: the database snapshot's and the whole file's. OpenSSL's,
// which uses the processor's SHA instructions: several times faster than libsodium's portable
// one over a library of a hundred megabytes.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

namespace core::archive {

class Sha256 final {
public:
    static constexpr size_t kBytes = 32;
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t n);
    std::array<unsigned char, kBytes> finish();

private:
    void* _ctx;
};

std::string hexOf(const std::array<unsigned char, Sha256::kBytes>& digest);

// The digest of a file's bytes, in lower-case hex.
std::string fileSha256Hex(const std::filesystem::path& file);

}  // namespace core::archive
