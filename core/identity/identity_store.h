#pragma once

// The library's cryptographic identity: an Ed25519 pair for signatures and an X25519 pair for
// sealing. The public keys are kept in the meta table in clear; the two secret keys only
// encrypted, under a key held in a file of its own beside the database (kKeyFileName, mode
// 0600), with the library UUID bound in. A database taken elsewhere without that file, or
// opened for another UUID, cannot unlock its identity. This guards against a copied database
// or backup, not against someone who can read the user's files. Texts of keys are base64.

#include <filesystem>
#include <optional>
#include <string>

#include "core/crypto/sealed_text.h"

namespace core {
class DbSession;
}

namespace core::identity {

inline constexpr const char* kKeyFileName = "identity.kek";
inline constexpr const char* kDecryptFailed = "E_IDENTITY_DECRYPT_FAILED: stored identity cannot be unlocked";
inline constexpr const char* kNoIdentity = "E_NO_IDENTITY: this library has no identity yet";

struct PublicKeys {
    std::string ed25519;
    std::string x25519;
};

// The key file of the database at `dbPath`.
std::filesystem::path keyFilePath(const std::filesystem::path& dbPath);

// The key the identity's secret keys are sealed under, for the library's other secrets kept in its
// database: they go where the identity goes (a restore that carries it, a reset that drops it).
// Made, with its file, when `create` and there is none yet; otherwise nothing without the file.
// The caller wipes it.
std::optional<crypto::SealKey> libraryKey(const std::filesystem::path& dbPath, bool create);

// Creates the identity when none is stored, else checks that it unlocks for `libraryUuid`
// (throws kDecryptFailed when not). Returns a status text.
std::string initIdentity(DbSession& session, const std::filesystem::path& dbPath, const std::string& libraryUuid);
// Replaces any stored identity by a new one for `libraryUuid`.
std::string regenerateIdentity(DbSession& session, const std::filesystem::path& dbPath,
                               const std::string& libraryUuid);

std::optional<PublicKeys> publicKeys(DbSession& session);

// Seals `plaintext` for the holder of the X25519 key `recipientPublicKey`.
std::string seal(const std::string& recipientPublicKey, const std::string& plaintext);
// Opens a text sealed for this library.
std::string open(DbSession& session, const std::filesystem::path& dbPath, const std::string& sealed);

// A detached Ed25519 signature of `message` by this library (base64).
std::string sign(DbSession& session, const std::filesystem::path& dbPath, const std::string& message);
// Whether `signature` (base64) is the signature of `message` by the holder of the Ed25519 key
// `signerPublicKey` (base64).
bool verify(const std::string& signerPublicKey, const std::string& message, const std::string& signature);

}  // namespace core::identity
