#pragma once

// Backups of the whole library into one sealed archive, restores of an archive into the live
// database (replacing it or merging into it), and the rollback copies a restore keeps.
//
// A restore works in a folder of its own beside the live database and touches the live files
// only at its last step, with renames; a failure before or during that step leaves the live
// database, its cover folder and its identity exactly as they were.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corewire/records/core_backup.h"
#include "secret_bytes.h"

namespace core {
class Runtime;
}

namespace core::archive {

inline constexpr const char* kFormatVersion = "1";
// How long a rollback copy is offered.
inline constexpr int64_t kRollbackKeepSeconds = 24 * 3600;
// How many rollback copies are kept at most (the newest).
inline constexpr size_t kRollbacksKept = 3;

struct WriteParams {
    std::filesystem::path archivePath;
    std::string unlockKind;
    std::string libraryUuid;
    bool includeIdentity = false;
    std::string prefsJson;
    std::filesystem::path coversDir;
};

struct RestoreParams {
    std::filesystem::path archivePath;
    std::string mode;
    bool migrateIdentity = false;
    std::optional<std::string> localLibraryUuid;
    std::filesystem::path liveDbPath;
    std::filesystem::path coversDir;
};

// The schema version this core works with.
int64_t currentSchemaVersion();

corewire::CoreBackupSummary writeBackup(Runtime& runtime, const WriteParams& params, const SecretBytes& secret);
corewire::CoreBackupManifestPreview readManifest(const std::filesystem::path& archivePath);
corewire::CoreRestoreSummary restoreBackup(Runtime& runtime, const RestoreParams& params, const SecretBytes& secret);

// Removes the working folders that backups and restores beside `liveDbPath` left when they were
// stopped (a killed process), and rollback copies cut short; leaves this process's own at work
// alone. For the start, before any restore runs.
void removeUnfinishedRestores(const std::filesystem::path& liveDbPath);

// Newest first; copies older than kRollbackKeepSeconds are removed.
std::vector<corewire::CoreRollbackInfo> listRollbacks(const std::filesystem::path& liveDbPath);
// `rollbackPath` must be one of listRollbacks(liveDbPath).
void restoreFromRollback(Runtime& runtime, const std::filesystem::path& rollbackPath,
                         const std::filesystem::path& liveDbPath);

// Tests only: called with the name of each restore step before it runs ("verify", "decrypt",
// "migrate", "merge", "covers", "rollback", "swap", "swap-db"); a throw fails the restore there.
void setRestoreStepHook(std::function<void(std::string_view step)> hook);

}  // namespace core::archive
