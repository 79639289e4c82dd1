/*
 * Forwards duplicate handling, imports, backups and rollbacks to the core and returns its report
 * records as they come. The duplicate operations pass through ffi_rules::rethrow under their own
 * name, while the others await the core directly, so an exception there goes straight to the
 * awaiting caller. No state is held between calls, which is why the paths and library ids are
 * handed in each time.
 */
#include "core_bridge/api/backup_api.h"
#include "core_bridge/api/books_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"

// Duplicate books under the rule rethrow; the imports, backups and rollbacks under none.

QCoro::Task<corewire::CoreDuplicateScan> FfiService::scanDuplicateBooks() {
    co_return co_await ffi_rules::rethrow("scanDuplicateBooks", [&] { return core_api::scanDuplicateBooks(); });
}

// The lambda may capture key by reference because the parameter lives in this coroutine's frame,
// which stays alive until the awaited call has ended.
QCoro::Task<corewire::CoreMergeReport> FfiService::mergeDuplicateGroup(QString key) {
    co_return co_await ffi_rules::rethrow("mergeDuplicateGroup", [&] { return core_api::mergeDuplicateGroup(key); });
}

QCoro::Task<corewire::CoreMergeReport> FfiService::mergeDuplicateBooks() {
    co_return co_await ffi_rules::rethrow("mergeDuplicateBooks", [&] { return core_api::mergeDuplicateBooks(); });
}

QCoro::Task<int> FfiService::countDuplicateSurplus() {
    const uint32_t n =
        co_await ffi_rules::rethrow("countDuplicateSurplus", [&] { return core_api::countDuplicateSurplus(); });
    // The core counts in uint32_t but the interface returns int: values up to 2147483647 pass
    // unchanged, while 3000000000 would come out as -1294967296.
    co_return static_cast<int>(n);
}

QCoro::Task<std::vector<core_api::StoredSpreadsheetBook>> FfiService::importSpreadsheetBooks(
    std::vector<core_api::SpreadsheetBook> books) {
    co_return co_await core_api::importSpreadsheetBooks(books);
}

QCoro::Task<corewire::CoreImportCompletionReport> FfiService::importCompleteFromRows(std::vector<corewire::CoreImportRow> rows) {
    co_return co_await core_api::importCompleteFromRows(rows);
}

QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> FfiService::importNoIsbnCluster() {
    co_return co_await core_api::importNoIsbnCluster();
}

// Unlike the other parameters, secret is a reference and is not copied into the coroutine frame.
// The caller must keep that QByteArray alive, and leave it alone, until the task has finished.
QCoro::Task<corewire::CoreBackupSummary> FfiService::writeBackup(QString archivePath, QByteArray& secret, QString unlockKind,
                                                                 QString libraryUuid, bool includeIdentity,
                                                                 QString prefsJson, QString coversDir) {
    co_return co_await core_api::writeBackupFfi(archivePath, secret, unlockKind, libraryUuid, includeIdentity, prefsJson,
                                                coversDir);
}

QCoro::Task<corewire::CoreBackupManifestPreview> FfiService::readBackupManifest(QString archivePath) {
    co_return co_await core_api::readManifestFfi(archivePath);
}

// The same lifetime rule holds for secret here: a temporary cannot bind to it, and a local must
// outlive the awaited task.
QCoro::Task<bool> FfiService::verifyBackupSecret(QString archivePath, QByteArray& secret) {
    co_return co_await core_api::verifyBackupSecretFfi(archivePath, secret);
}

// Here too secret must outlive the task. An absent localLibraryUuid is passed on as nullopt, not
// turned into an empty string, so the core can tell the two apart.
QCoro::Task<corewire::CoreRestoreSummary> FfiService::restoreBackup(QString archivePath, QByteArray& secret, QString mode,
                                                                    bool migrateIdentity,
                                                                    std::optional<QString> localLibraryUuid,
                                                                    QString liveDbPath, QString coversDir) {
    co_return co_await core_api::restoreBackupFfi(archivePath, secret, mode, migrateIdentity, localLibraryUuid, liveDbPath,
                                                  coversDir);
}

QCoro::Task<std::vector<corewire::CoreRollbackInfo>> FfiService::listAvailableRollbacks(QString liveDbPath) {
    co_return co_await core_api::listAvailableRollbacksFfi(liveDbPath);
}

// The task carries no result, so completing without an exception is the sole sign of success a
// caller gets.
QCoro::Task<> FfiService::restoreFromRollback(QString rollbackPath, QString liveDbPath) {
    co_await core_api::restoreFromRollbackFfi(rollbackPath, liveDbPath);
}

QCoro::Task<std::optional<QString>> FfiService::latestUserDataChangeAt() {
    co_return co_await core_api::latestUserDataChangeAtFfi();
}
