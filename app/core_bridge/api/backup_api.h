#pragma once

// Core operations: backup archives, restores, rollbacks, the user-data watermark, completion
// import and duplicates.
//
// The secret of writeBackupFfi, verifyBackupSecretFfi and restoreBackupFfi travels in a buffer of the caller's own: it
// is copied straight into the request and the buffer is zero-filled as soon as the call has
// returned or failed. The buffer must be its data's only holder (no other QByteArray sharing
// it), so that no copy of the secret stays behind.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_backup.h"

namespace core_api {

QCoro::Task<corewire::CoreBackupSummary> writeBackupFfi(const QString& archivePath, QByteArray& secret,
                                                        const QString& unlockKind, const QString& libraryUuid,
                                                        bool includeIdentity, const QString& prefsJson,
                                                        const QString& coversDir);
QCoro::Task<corewire::CoreBackupManifestPreview> readManifestFfi(const QString& archivePath);
// True when `secret` opens the archive; fails with the core's error for a damaged file.
QCoro::Task<bool> verifyBackupSecretFfi(const QString& archivePath, QByteArray& secret);
QCoro::Task<corewire::CoreRestoreSummary> restoreBackupFfi(const QString& archivePath, QByteArray& secret,
                                                           const QString& mode, bool migrateIdentity,
                                                           const std::optional<QString>& localLibraryUuid,
                                                           const QString& liveDbPath, const QString& coversDir);
QCoro::Task<std::vector<corewire::CoreRollbackInfo>> listAvailableRollbacksFfi(const QString& liveDbPath);
QCoro::Task<> restoreFromRollbackFfi(const QString& rollbackPath, const QString& liveDbPath);
QCoro::Task<std::optional<QString>> latestUserDataChangeAtFfi();

QCoro::Task<corewire::CoreImportCompletionReport> importCompleteFromRows(
    const std::vector<corewire::CoreImportRow>& rows);
QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> importNoIsbnCluster();

QCoro::Task<corewire::CoreDuplicateScan> scanDuplicateBooks();
QCoro::Task<corewire::CoreMergeReport> mergeDuplicateGroup(const QString& key);
QCoro::Task<corewire::CoreMergeReport> mergeDuplicateBooks();
QCoro::Task<uint32_t> countDuplicateSurplus();

// Zero-fills every byte of `secret` (kept even when the compiler sees no later read).
void wipeSecret(QByteArray& secret);

}  // namespace core_api
