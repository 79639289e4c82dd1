/*
 * Holds a secret in a vector whose bytes are zero-filled by every wipe, with moves handing the
 * contents on and leaving the source empty.
 */
#include "secret_bytes.h"

#include <sodium.h>

namespace core::archive {

SecretBytes::SecretBytes(std::vector<uint8_t>& source) : _bytes(source.begin(), source.end()) {
    if (!source.empty()) sodium_memzero(source.data(), source.size());
    source.clear();
}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : _bytes(std::move(other._bytes)) { other._bytes.clear(); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Zero-filled first, because the move assignment below may free the old buffer with its
        // bytes still in it.
        wipe();
        _bytes = std::move(other._bytes);
        other._bytes.clear();
    }
    return *this;
}

void SecretBytes::wipe() {
    if (!_bytes.empty()) sodium_memzero(_bytes.data(), _bytes.size());
    _bytes.clear();
}

}  // namespace core::archive
