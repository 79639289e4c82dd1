#pragma once

// Backups and imports over the core's HTTP API: the spreadsheet is uploaded and read by the
// server. The server runs no fill runs, archives or duplicate merges: those calls fail with
// BackendError (Unsupported).

#include "backends/backends.h"
#include "backends/backup_backend.h"

class HttpBackupBackend final : public BackupBackend {
public:
    explicit HttpBackupBackend(Backends::Send send) : _transport(std::move(send)) {}

    QCoro::Task<SpreadsheetImportResult> importSpreadsheet(SpreadsheetImport file) override;
    QCoro::Task<SpreadsheetRows> readSpreadsheetRows(SpreadsheetImport file) override;
    QCoro::Task<corewire::CoreImportCompletionReport> importCompleteFromRows(
        std::vector<corewire::CoreImportRow> rows) override;
    QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> importNoIsbnCluster() override;

    QCoro::Task<corewire::CoreCompletenessStats> metadataFillStats() override;
    QCoro::Task<std::optional<corewire::CoreFillProgress>> metadataFillProgress() override;
    QCoro::Task<std::vector<corewire::CoreFilledBook>> metadataFillRecent(uint32_t limit) override;
    QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> metadataFillIncomplete(std::optional<QString> scopeField,
                                                                                       bool withoutIsbn) override;
    QCoro::Task<QString> metadataFillStart(QStringList languages, std::optional<int> batchSize,
                                           std::optional<QString> scopeField) override;
    QCoro::Task<> metadataFillCancel() override;
    QCoro::Task<uint32_t> metadataFillUndoRun(QString batchId) override;
    QCoro::Task<uint32_t> metadataFillUndoBook(QString batchId, QString bookId) override;
    QCoro::Task<QString> metadataFillUndoField(int64_t journalId) override;
    QCoro::Task<int64_t> metadataFillProcessable(std::optional<QString> scopeField) override;
    QCoro::Task<int64_t> metadataFillBooksWithoutAuthor() override;
    QCoro::Task<int64_t> metadataFillCoversSourcesHaveNot() override;

    QCoro::Task<corewire::CoreBackupSummary> writeBackup(QString archivePath, QByteArray& secret, QString unlockKind,
                                                         QString libraryUuid, bool includeIdentity, QString prefsJson,
                                                         QString coversDir) override;
    bool localToolsAvailable() const override { return false; }
    QCoro::Task<corewire::CoreBackupManifestPreview> readManifest(QString archivePath) override;
    QCoro::Task<bool> verifyBackupSecret(QString archivePath, QByteArray& secret) override;
    QCoro::Task<corewire::CoreRestoreSummary> restoreBackup(QString archivePath, QByteArray& secret, QString mode,
                                                            bool migrateIdentity, std::optional<QString> localLibraryUuid,
                                                            QString liveDbPath, QString coversDir) override;
    QCoro::Task<std::vector<corewire::CoreRollbackInfo>> listAvailableRollbacks(QString liveDbPath) override;
    QCoro::Task<> restoreFromRollback(QString rollbackPath, QString liveDbPath) override;
    QCoro::Task<std::optional<QString>> latestUserDataChangeAt() override;

    QCoro::Task<QByteArray> exportCatalogueCsv() override;
    QCoro::Task<QByteArray> exportCatalogueJson() override;
    QCoro::Task<CatalogueImportReply> importCatalogueJson(QByteArray bytes) override;
    QCoro::Task<QString> resetLibrary() override;

    QCoro::Task<corewire::CoreDuplicateScan> scanDuplicateBooks() override;
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateGroup(QString key) override;
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateBooks() override;
    QCoro::Task<int> countDuplicateSurplus() override;

    // The server's answer to an upload, typed; an answer without a JSON object is a failure
    // without text.
    static SpreadsheetImportResult resultOf(const struct HttpResponse& reply);

    // The catalogue files and the JSON import over a transport, shared by both modes.
    static QCoro::Task<QByteArray> exportFile(Backends::Send transport, QString path, QString what);
    static QCoro::Task<CatalogueImportReply> importJsonOver(Backends::Send transport, QByteArray bytes);

private:
    Backends::Send _transport;
};
