#pragma once

// What backups read and write of a library's database: the counts an archive's manifest
// carries, the identity rows an archive leaves out and a restore keeps, and copies of the whole
// database.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

class DbSession;

struct LibraryCounts {
    int64_t books = 0, copies = 0, loans = 0, contacts = 0, authors = 0, tags = 0, collections = 0, peers = 0,
            sales = 0;
};

struct CountedLibrary {
    LibraryCounts counts;
    int64_t schemaVersion = 0;
};

// The counts and schema version of the library at `path`, read on a connection of its own while
// `copy` runs (a copy made through the library's own connection, e.g. copyInto): that read
// begins before the copy, and when no connection committed anything until the copy ended, both
// saw the same library. Nothing when something was committed (or the counting failed): the
// caller counts its copy instead.
std::optional<CountedLibrary> countWhileCopying(const std::filesystem::path& path, const std::function<void()>& copy);

class ArchiveStore final {
public:
    using IdentityRows = std::vector<std::pair<std::string, std::string>>;

    explicit ArchiveStore(DbSession& session) : _session(session) {}

    // Everything a manifest counts; authors are the distinct names, case and spaces aside.
    LibraryCounts counts();
    int64_t books();
    int64_t copies();
    int64_t contacts();

    // The meta rows of the library's identity (its keys and name on the network).
    IdentityRows identityRows();
    void dropIdentityRows();
    // In a transaction of its own: the identity rows become `rows`.
    void replaceIdentityRows(const IdentityRows& rows);

    // A consistent copy of the whole database at `target` (VACUUM INTO), written without syncs:
    // the caller syncs it once when it is to be kept. The database itself is not written.
    void copyInto(const std::filesystem::path& target);

private:
    int64_t count(const char* sql);

    DbSession& _session;
};

}  // namespace core
