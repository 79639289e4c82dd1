/*
 * Creates, unlocks and uses the library's two key pairs. createAndStore draws both pairs, seals
 * the secret halves and writes everything to the meta table in one transaction; unlock reads that
 * back and checks it. open and sign go through unlock on each call, so no secret key is kept in
 * memory between calls, while seal and verify work with another party's public key and need no
 * database. Functions that use libsodium call ensureSodium first or are reached from one that did.
 * The key file is shared with the library's other secrets through libraryKey, and gKeyCreation
 * guards its creation.
 */
#include "identity_store.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/crypto/base64.h"
#include "core/crypto/key_file.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"

namespace core::identity {

namespace {

namespace fs = std::filesystem;

using crypto::ensureSodium;
using crypto::fromBase64;
using crypto::toBase64;


constexpr const char* kMetaUuid = "identity_library_uuid";
constexpr const char* kMetaEd25519 = "identity_ed25519_public";
constexpr const char* kMetaX25519 = "identity_x25519_public";
// This entry decides whether an identity exists: initIdentity creates one when it is missing, and
// unlock then reports kNoIdentity. Renaming any of these four keys would make stored identities
// unfindable.
constexpr const char* kMetaSealed = "identity_sealed_secrets";

constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// Both secret keys lie in one buffer: the Ed25519 key first (64 bytes), then the X25519 key (32
// bytes), 96 in all. createAndStore, unlock, open and sign all rely on this order.
constexpr size_t kSecretBytes = crypto_sign_SECRETKEYBYTES + crypto_box_SECRETKEYBYTES;

// Bytes wiped when they go.
class Secret final {
public:
    explicit Secret(size_t size) : _bytes(size) {}
    // sodium_memzero is used because a compiler may drop a plain memset on memory that is about to
    // be freed.
    ~Secret() { sodium_memzero(_bytes.data(), _bytes.size()); }
    // A copy would be a second buffer holding the keys. The vector is also sized once and not
    // grown, so no reallocation leaves old bytes behind.
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    unsigned char* data() { return _bytes.data(); }
    const unsigned char* data() const { return _bytes.data(); }
    size_t size() const { return _bytes.size(); }

private:
    std::vector<unsigned char> _bytes;
};

// The key, or nothing when the file is missing or not a key.
std::optional<std::array<unsigned char, kKeyBytes>> loadKey(const fs::path& file) {
    // The key is returned as a plain array that does not wipe itself; each caller has to clear its
    // copy.
    std::array<unsigned char, kKeyBytes> key{};
    if (!crypto::readKeyFile(file, key.data(), key.size())) return std::nullopt;
    return key;
}

std::array<unsigned char, kKeyBytes> createKey(const fs::path& file) {
    std::array<unsigned char, kKeyBytes> key{};
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    // The file is written before the key is handed out, so nothing gets sealed under a key that
    // was not yet saved.
    crypto::writeKeyFile(file, key.data(), key.size(), "identity");
    return key;
}

// The identity and the other secrets sealed under its key may ask for a first key at once (ops
// run side by side): one of them makes it, the others read it.
std::mutex gKeyCreation;

std::array<unsigned char, kKeyBytes> loadOrCreateKey(const fs::path& file) {
    // The lock covers both the look and the creation. Otherwise two threads could each find no
    // file and make a key, and what was sealed under the overwritten one could not be opened
    // again. It holds within this process only.
    std::lock_guard lock(gKeyCreation);
    if (auto existing = loadKey(file)) {
        const std::array<unsigned char, kKeyBytes> key = *existing;
        // The optional does not clear its content when destroyed, so its copy is wiped here once
        // the key has been taken over.
        sodium_memzero(existing->data(), existing->size());
        return key;
    }
    return createKey(file);
}

// Clears the key on each way out of the scope, exceptions included.
struct KeyGuard {
    std::array<unsigned char, kKeyBytes> key;
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

std::string createAndStore(DbSession& s, const fs::path& dbPath, const std::string& libraryUuid) {
    // An existing key file is used again, also by regenerateIdentity, so the other secrets sealed
    // under the same key stay readable when the identity is replaced.
    KeyGuard kek{loadOrCreateKey(keyFilePath(dbPath))};

    unsigned char signPk[crypto_sign_PUBLICKEYBYTES];
    unsigned char boxPk[crypto_box_PUBLICKEYBYTES];
    Secret secrets(kSecretBytes);
    crypto_sign_keypair(signPk, secrets.data());
    crypto_box_keypair(boxPk, secrets.data() + crypto_sign_SECRETKEYBYTES);

    // Layout: nonce, ciphertext, authentication tag, which is 24 + 96 + 16 = 136 bytes. unlock
    // expects exactly this length.
    std::vector<unsigned char> sealed(kNonceBytes + kSecretBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // A fresh random nonce for each sealing, needed because the same key may seal more than once
    // and a nonce must not repeat under one key.
    randombytes_buf(sealed.data(), kNonceBytes);
    unsigned long long cipherLen = 0;
    // The UUID goes in as additional data: it is not encrypted, but decryption fails unless the
    // same UUID is given again.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + kNonceBytes, &cipherLen, secrets.data(), secrets.size(),
        reinterpret_cast<const unsigned char*>(libraryUuid.data()), libraryUuid.size(), nullptr, sealed.data(),
        kek.key.data());
    sealed.resize(kNonceBytes + cipherLen);

    // The four values belong together, since unlock compares the sealed secrets with the UUID and
    // both public keys. A partial write would leave an identity that cannot be unlocked.
    Transaction tx(s);
    meta::write(s, kMetaUuid, libraryUuid);
    meta::write(s, kMetaEd25519, toBase64(signPk, sizeof signPk));
    meta::write(s, kMetaX25519, toBase64(boxPk, sizeof boxPk));
    meta::write(s, kMetaSealed, toBase64(sealed.data(), sealed.size()));
    tx.commit();
    return "ok: identity created";
}

// The two secret keys of the stored identity, checked against the stored public keys.
void unlock(DbSession& s, const fs::path& dbPath, const std::string& libraryUuid, Secret& out) {
    const auto sealedText = meta::read(s, kMetaSealed);
    if (!sealedText) throw std::runtime_error(kNoIdentity);
    const auto sealed = fromBase64(*sealedText);
    auto key = loadKey(keyFilePath(dbPath));
    // The exact length is required before decrypting, so the nonce can be read from the front and
    // the result fits the 96 bytes of "out". A missing key file, damaged base64 and a wrong length
    // all give the same error.
    if (!key || !sealed || sealed->size() != kNonceBytes + kSecretBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        // KeyGuard does not hold the key yet on this path, so it is wiped by hand.
        if (key) sodium_memzero(key->data(), key->size());
        throw std::runtime_error(kDecryptFailed);
    }
    KeyGuard kek{*key};
    sodium_memzero(key->data(), key->size());
    unsigned long long len = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        out.data(), &len, nullptr, sealed->data() + kNonceBytes, sealed->size() - kNonceBytes,
        reinterpret_cast<const unsigned char*>(libraryUuid.data()), libraryUuid.size(), sealed->data(),
        kek.key.data());
    // A non-zero result means that the key, the UUID or the stored bytes do not belong together.
    if (rc != 0 || len != kSecretBytes) throw std::runtime_error(kDecryptFailed);

    unsigned char signPk[crypto_sign_PUBLICKEYBYTES];
    unsigned char boxPk[crypto_box_PUBLICKEYBYTES];
    // Both public keys are worked out from the secrets and compared with the stored texts, because
    // publicKeys hands those texts out without unlocking. A missing text reads as empty and so
    // does not match.
    crypto_sign_ed25519_sk_to_pk(signPk, out.data());
    crypto_scalarmult_base(boxPk, out.data() + crypto_sign_SECRETKEYBYTES);
    if (meta::read(s, kMetaEd25519).value_or("") != toBase64(signPk, sizeof signPk) ||
        meta::read(s, kMetaX25519).value_or("") != toBase64(boxPk, sizeof boxPk)) {
        throw std::runtime_error(kDecryptFailed);
    }
}

}  // namespace

// The file lies in the database's directory under a fixed name: "/data/library.db" gives
// "/data/identity.kek". Databases in one directory therefore share it.
fs::path keyFilePath(const fs::path& dbPath) { return dbPath.parent_path() / kKeyFileName; }

std::optional<crypto::SealKey> libraryKey(const fs::path& dbPath, bool create) {
    ensureSodium();
    // The copy below does not check sizes, so the two key types must have the same length.
    static_assert(crypto::kSealKeyBytes == kKeyBytes);
    const fs::path file = keyFilePath(dbPath);
    std::optional<std::array<unsigned char, kKeyBytes>> key = create ? loadOrCreateKey(file) : loadKey(file);
    if (!key) return std::nullopt;
    crypto::SealKey out{};
    std::copy(key->begin(), key->end(), out.begin());
    sodium_memzero(key->data(), key->size());
    return out;
}

std::string initIdentity(DbSession& s, const fs::path& dbPath, const std::string& libraryUuid) {
    ensureSodium();
    if (!meta::read(s, kMetaSealed)) return createAndStore(s, dbPath, libraryUuid);
    // Unlocks only as a check; the secrets are wiped when the function returns.
    Secret secrets(kSecretBytes);
    unlock(s, dbPath, libraryUuid, secrets);
    return "ok: identity unlocked";
}

std::string regenerateIdentity(DbSession& s, const fs::path& dbPath, const std::string& libraryUuid) {
    ensureSodium();
    // The new X25519 pair replaces the old one, so texts sealed for the old public key can no
    // longer be opened.
    createAndStore(s, dbPath, libraryUuid);
    return "ok: identity regenerated";
}

std::optional<PublicKeys> publicKeys(DbSession& s) {
    auto ed = meta::read(s, kMetaEd25519);
    auto x = meta::read(s, kMetaX25519);
    // Needs neither the key file nor an unlock. An empty text counts as missing, and one key
    // without the other is not returned.
    if (!ed || !x || ed->empty() || x->empty()) return std::nullopt;
    return PublicKeys{std::move(*ed), std::move(*x)};
}

std::string seal(const std::string& recipientPublicKey, const std::string& plaintext) {
    ensureSodium();
    const auto pk = fromBase64(recipientPublicKey);
    if (!pk || pk->size() != crypto_box_PUBLICKEYBYTES) {
        throw std::runtime_error("sealBlob failed: the recipient key is not an X25519 public key");
    }
    // Sealing adds 48 bytes, so a text of 5 bytes takes 53 before base64.
    std::vector<unsigned char> sealed(plaintext.size() + crypto_box_SEALBYTES);
    if (crypto_box_seal(sealed.data(), reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
                        pk->data()) != 0) {
        throw std::runtime_error("sealBlob failed: the text cannot be sealed for this key");
    }
    return toBase64(sealed.data(), sealed.size());
}

std::string open(DbSession& s, const fs::path& dbPath, const std::string& sealedText) {
    ensureSodium();
    // The UUID stored with the identity is used here and in sign; a UUID given by the caller is
    // compared in initIdentity.
    const auto uuid = meta::read(s, kMetaUuid);
    if (!uuid) throw std::runtime_error(kNoIdentity);
    Secret secrets(kSecretBytes);
    unlock(s, dbPath, *uuid, secrets);
    const auto boxPk = fromBase64(meta::read(s, kMetaX25519).value_or(""));
    const auto sealed = fromBase64(sealedText);
    // Must come before the subtraction below, which would wrap to a huge size for anything shorter
    // than 48 bytes. Exactly 48 bytes is a sealed empty text.
    if (!sealed || !boxPk || sealed->size() < crypto_box_SEALBYTES) {
        throw std::runtime_error("openBlob failed: the text is not sealed for this library or is damaged");
    }
    std::string plain(sealed->size() - crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.data()), sealed->data(), sealed->size(),
                             boxPk->data(), secrets.data() + crypto_sign_SECRETKEYBYTES) != 0) {
        throw std::runtime_error("openBlob failed: the text is not sealed for this library or is damaged");
    }
    return plain;
}

std::string sign(DbSession& s, const fs::path& dbPath, const std::string& message) {
    ensureSodium();
    const auto uuid = meta::read(s, kMetaUuid);
    if (!uuid) throw std::runtime_error(kNoIdentity);
    Secret secrets(kSecretBytes);
    unlock(s, dbPath, *uuid, secrets);
    unsigned char signature[crypto_sign_BYTES];
    // Signs with the start of the buffer, where the Ed25519 key lies.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secrets.data());
    return toBase64(signature, sizeof signature);
}

bool verify(const std::string& signerPublicKey, const std::string& message, const std::string& signature) {
    ensureSodium();
    const auto pk = fromBase64(signerPublicKey);
    const auto sig = fromBase64(signature);
    // Malformed input counts as "not verified" and does not throw. The lengths are checked because
    // libsodium reads fixed sizes from these pointers.
    if (!pk || pk->size() != crypto_sign_PUBLICKEYBYTES || !sig || sig->size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), pk->data()) == 0;
}

}  // namespace core::identity
