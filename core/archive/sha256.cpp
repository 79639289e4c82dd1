/*
 * Computes SHA-256 with OpenSSL over data fed in pieces, and turns digests into hex text. A Sha256
 * gives one digest: after finish() its context takes no more data.
 */
#include "sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace core::archive {

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(_ctx), EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // freeing null does nothing.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_ctx));
        throw std::runtime_error("archive: no SHA-256");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_ctx)); }

void Sha256::update(const void* data, size_t n) {
    if (n > 0) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(_ctx), data, n);
}

std::array<unsigned char, Sha256::kBytes> Sha256::finish() {
    std::array<unsigned char, kBytes> out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(_ctx), out.data(), &len);
    return out;
}

std::string hexOf(const std::array<unsigned char, Sha256::kBytes>& digest) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (const unsigned char b : digest) {
        // High half first: 0xa7 becomes "a7".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string fileSha256Hex(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("backup: cannot read the database snapshot");
    Sha256 sha;
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually falls short, so only gcount() bytes are hashed; an empty file adds
        // none.
        sha.update(buf.data(), static_cast<size_t>(in.gcount()));
    }
    return hexOf(sha.finish());
}

}  // namespace core::archive
