/*
 * Encrypts text under a key and a label into one base64 string, which unseal takes apart again.
 * The nonce travels in front of the ciphertext, so only the key and the label must be known to
 * open it.
 */
#include "sealed_text.h"

#include <sodium.h>

#include <vector>

#include "base64.h"

namespace core::crypto {

// The header writes the size as a plain number; the build stops if libsodium's differs.
static_assert(kSealKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

namespace {

constexpr size_t kSealNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kSealTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

}  // namespace

std::string seal(const SealKey& key, const std::string& label, const unsigned char* plain, size_t len) {
    std::vector<unsigned char> out(kSealNonceBytes + len + kSealTagBytes);
    // A fresh nonce per call, so sealing the same text twice gives different results. 5 bytes of
    // text become 24 + 5 + 16 = 45 before base64.
    randombytes_buf(out.data(), kSealNonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kSealNonceBytes, &written, plain, len,
                                               reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                                               nullptr, out.data(), key.data());
    return toBase64(out.data(), kSealNonceBytes + written);
}

std::string seal(const SealKey& key, const std::string& label, const std::string& plain) {
    return seal(key, label, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
}

std::optional<std::string> unseal(const SealKey& key, const std::string& label, const std::string& sealed) {
    const auto bytes = fromBase64(sealed);
    // Without the length test the subtraction below would wrap around to a huge size.
    if (!bytes || bytes->size() < kSealNonceBytes + kSealTagBytes) return std::nullopt;
    std::string plain(bytes->size() - kSealNonceBytes - kSealTagBytes, '\0');
    unsigned long long len = 0;
    // A wrong key, a wrong label or a changed byte fails the tag check, and no plaintext is
    // returned.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &len, nullptr,
                                                   bytes->data() + kSealNonceBytes, bytes->size() - kSealNonceBytes,
                                                   reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                                                   bytes->data(), key.data()) != 0)
        return std::nullopt;
    plain.resize(len);
    return plain;
}

}  // namespace core::crypto
