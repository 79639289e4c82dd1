#pragma once

// The files beside the database that hold a sealing key (raw bytes, owner-only).

#include <cstddef>
#include <filesystem>

namespace core::crypto {

// Initialises the crypto library once; throws when it cannot be.
void ensureSodium();

// Fills `key` from `file`; false (with `key` wiped) when the file is missing or is not exactly
// `size` bytes long.
bool readKeyFile(const std::filesystem::path& file, unsigned char* key, size_t size);

// Writes `key` to a temporary file (0600 from the start), flushed and renamed over `file`. On failure
// `key` is wiped and the error names "the <label> key file".
void writeKeyFile(const std::filesystem::path& file, unsigned char* key, size_t size, const char* label);

}  // namespace core::crypto
