#pragma once

// The sealed archive file: a plain manifest (readable without the secret), then the entries,
// encrypted and authenticated under a key derived from the secret.
//
//   "SVBKUP01" | u32 manifest length | manifest JSON
//   | u64 opslimit | u64 memlimit | salt[16]            (Argon2id parameters)
//   | tag[32]         BLAKE2b keyed with the derived key over everything before it
//   | secretstream header[24] | { u32 length | sealed chunk }*   (the last chunk is final)
//   | sha256[32]      of everything before it, unkeyed
//
// The unkeyed digest tells a damaged or truncated file from a wrong secret: only a file that is
// whole but whose tag does not verify is a "bad signature". The tag covers the manifest, so a
// manifest cannot be changed without the secret. Entry names are fixed forms (see isEntryName),
// so nothing in a file can choose where its entries are written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace core::archive {

class SecretBytes;

inline constexpr const char* kBadSignature = "bad signature: the secret does not open this archive";

// A file that is not an archive, or one damaged or cut short.
class ArchiveDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "db", "prefs.json", "identity.kek" or "covers/" followed by a plain file name.
bool isEntryName(const std::string& name);

// Writes `<path>.part` and renames it onto `path` only when complete, so a failed write never
// leaves a half archive under the final name.
class ArchiveWriter final {
public:
    ArchiveWriter(const std::filesystem::path& path, const std::string& manifestJson, const SecretBytes& secret);
    // The manifest is asked for once the key is derived, so that making it (hashing the
    // database) overlaps the derivation's second or so.
    ArchiveWriter(const std::filesystem::path& path, const std::function<std::string()>& manifestJson,
                  const SecretBytes& secret);
    // The key derives in the background from here on; begin() writes the head once the manifest
    // is known. `secret` must outlive the writer.
    ArchiveWriter(const std::filesystem::path& path, const SecretBytes& secret);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Waits for the key, then writes the head. Once, before any entry.
    void begin(const std::string& manifestJson);
    // The same with a manifest still being made (the database's digest is taken while the
    // entries are sealed): it will have exactly `manifestBytes` bytes. The entries are written
    // after the room kept for the head, which is written there once the manifest is known; the
    // file is the one begin() would have made.
    void beginWithLaterManifest(size_t manifestBytes, std::shared_future<std::string> manifestJson);

    void addFile(const std::string& name, const std::filesystem::path& file);
    void addBytes(const std::string& name, const std::string& bytes);
    // Seals the stream, syncs and renames. Returns the archive's size in bytes.
    int64_t finish();

private:
    struct State;
    std::unique_ptr<State> _state;
};

// The manifest of the archive at `path`, after checking that the file is whole.
std::string readManifestJson(const std::filesystem::path& path);

// Opens the archive with `secret` and writes each entry below `destDir` (which must exist), under
// its own name. Returns the names in archive order. Throws ArchiveDamaged, or std::runtime_error
// with kBadSignature.
std::vector<std::string> extractArchive(const std::filesystem::path& path, const SecretBytes& secret,
                                        const std::filesystem::path& destDir);

// Whether `secret` opens the archive at `path`: the whole file's digest is checked and the key
// derived (most of a second), nothing is decrypted. Throws ArchiveDamaged for a damaged file.
bool secretOpens(const std::filesystem::path& path, const SecretBytes& secret);

struct ExtractOptions {
    // The caller checked the whole file's digest already (readManifestJson): not read twice.
    bool wholeChecked = false;
    // Filled with each entry's SHA-256 (lower-case hex), taken as it is written out.
    std::map<std::string, std::string>* sha256 = nullptr;
};
std::vector<std::string> extractArchive(const std::filesystem::path& path, const SecretBytes& secret,
                                        const std::filesystem::path& destDir, const ExtractOptions& options);

// An archive opened for reading: its key derives in the background from the moment it is opened
// (most of a second), while the caller checks the file and prepares. `secret` must outlive it.
class ArchiveReader final {
public:
    ArchiveReader(const std::filesystem::path& path, const SecretBytes& secret);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Checks the whole file's digest (once), then returns the manifest. Throws ArchiveDamaged.
    std::string manifestJson();
    // The caller checked the whole file already (readManifestJson): not read again for it.
    void trustWhole();
    // Waits for the key, then writes each entry below `destDir` as extractArchive does; fills
    // `sha256` (when given) with each entry's digest. Once.
    std::vector<std::string> extract(const std::filesystem::path& destDir,
                                     std::map<std::string, std::string>* sha256 = nullptr);

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace core::archive
