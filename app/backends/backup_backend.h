#pragma once

// Backups and imports, typed: the spreadsheet import and the re-import that completes existing
// books, the metadata-fill runs with their journal, the backup archives, restores and rollbacks,
// and the duplicate books. See CatalogueBackend for the pattern. Failures are BackendError or
// the core's own error; what exists only where the core runs in this process (fill runs,
// archives, duplicates, the re-import) fails with BackendError (Unsupported) in HTTP mode.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_backup.h"

namespace corewire {
struct CoreCompletenessStats;
struct CoreFillProgress;
struct CoreFilledBook;
struct CoreIncompleteBookDetail;
}  // namespace corewire

// A spreadsheet file (CSV, TXT or XLSX) to import.
struct SpreadsheetImport {
    QString filePath;
    bool allowMissingIsbn = false;
    // The ISBN column chosen by the user; used when it lies within the header.
    std::optional<int> isbnColumnIndex;
    // The name that decides the format (".xlsx"); the path's own name when absent.
    std::optional<QString> filename;
    // After each stored batch: the rows read so far and the rows of the file (0 when unknown).
    std::function<void(int done, int total)> onProgress;
    // Asked between batches; once true, no further batch is stored and the answer says so.
    std::function<bool()> isCancelled;
    // The user's column for a field of kSpreadsheetFields: a position within the header, or -1
    // for "the file has none". Wins over the header's names and over `isbnColumnIndex`.
    QMap<QString, int> columnChoices;
};

// The fields a row's columns fill, in the order the column choice lists them.
inline const QStringList kSpreadsheetFields = {QStringLiteral("title"),     QStringLiteral("author"),
                                               QStringLiteral("isbn"),      QStringLiteral("publisher"),
                                               QStringLiteral("year"),      QStringLiteral("shelf"),
                                               QStringLiteral("notes")};

// The importer's answer: what became of the file, and what was counted.
struct SpreadsheetImportResult {
    enum class Outcome {
        Imported,
        IsbnColumnMissing,   // choose a column, or go on without ISBNs
        TitleColumnMissing,  // choose the columns
        Refused,             // the file cannot be imported as it is (empty, too large, not a workbook…)
        Failed,              // the import could not be done (the file unreadable, the importer failing)
        NotRead,             // the rows were not read here: a core server keeps a file's rows to itself
    };
    Outcome outcome = Outcome::Failed;
    // Imported: the books added, the books already in the library (by their ISBN) that a row
    // completed, and the rows that brought nothing (no title, unreadable, refused, or nothing
    // the book with their ISBN lacked).
    int imported = 0;
    int completed = 0;
    std::optional<int> withIsbn;
    int rejectedIsbn = 0;
    std::optional<int> withReading;
    std::optional<int> skipped;
    std::optional<int> shelvesCreated;
    QString source;
    QString message;
    // The user stopped the import: the counts are those of the batches stored before.
    bool cancelled = false;
    // IsbnColumnMissing, TitleColumnMissing: the trimmed non-empty header texts and their
    // positions in the file.
    QStringList columns;
    QList<int> columnPositions;
    // TitleColumnMissing: the fields the header names, with their positions.
    QMap<QString, int> detectedColumns;
    // Refused, Failed: the importer's text, empty when it sent none.
    QString error;
};

// The rows of a file read for the re-import, without creating any book.
struct SpreadsheetRows {
    SpreadsheetImportResult result;
    std::vector<corewire::CoreImportRow> rows;
};

// The core's answer to the import of a JSON export: 200, or a failure status with what failed.
struct CatalogueImportReply {
    struct Failure {
        // "unreadable_file", "incompatible_backup", "network_error" or "server_error".
        QString error;
        // A shortened technical text, for the log only.
        QString detail;
        bool operator==(const Failure&) const = default;
    };
    int status = 0;
    // Set for every status but 200.
    std::optional<Failure> failure;
};

class BackupBackend {
public:
    virtual ~BackupBackend() = default;

    // ---- Spreadsheet import.
    // One book per row; never throws for what the file holds (every such failure is an answer).
    virtual QCoro::Task<SpreadsheetImportResult> importSpreadsheet(SpreadsheetImport file) = 0;
    // The file's rows as the importer reads them; in HTTP mode the server keeps the file's rows
    // to itself, so none come back (NotRead) and nothing is uploaded.
    virtual QCoro::Task<SpreadsheetRows> readSpreadsheetRows(SpreadsheetImport file) = 0;
    // Completes the matching books of the library as one fill run.
    virtual QCoro::Task<corewire::CoreImportCompletionReport> importCompleteFromRows(
        std::vector<corewire::CoreImportRow> rows) = 0;
    virtual QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> importNoIsbnCluster() = 0;

    // ---- Metadata-fill runs. A scope field of "__no_isbn" travels as none.
    virtual QCoro::Task<corewire::CoreCompletenessStats> metadataFillStats() = 0;
    virtual QCoro::Task<std::optional<corewire::CoreFillProgress>> metadataFillProgress() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreFilledBook>> metadataFillRecent(uint32_t limit) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> metadataFillIncomplete(
        std::optional<QString> scopeField, bool withoutIsbn) = 0;
    // The new run's id. Languages travel joined with ",", none when empty.
    virtual QCoro::Task<QString> metadataFillStart(QStringList languages, std::optional<int> batchSize,
                                                   std::optional<QString> scopeField) = 0;
    virtual QCoro::Task<> metadataFillCancel() = 0;
    virtual QCoro::Task<uint32_t> metadataFillUndoRun(QString batchId) = 0;
    virtual QCoro::Task<uint32_t> metadataFillUndoBook(QString batchId, QString bookId) = 0;
    // "reverted", "superseded" or "not_found".
    virtual QCoro::Task<QString> metadataFillUndoField(int64_t journalId) = 0;
    virtual QCoro::Task<int64_t> metadataFillProcessable(std::optional<QString> scopeField) = 0;
    virtual QCoro::Task<int64_t> metadataFillBooksWithoutAuthor() = 0;
    virtual QCoro::Task<int64_t> metadataFillCoversSourcesHaveNot() = 0;

    // The archives, the fill runs, the completion from a file and the duplicate merges run
    // where the core is in this process: elsewhere every such call fails as Unsupported, so the
    // screens ask this first.
    virtual bool localToolsAvailable() const = 0;

    // ---- Backup archives. `secret` is zero-filled once the call has returned or failed; it
    // must be its bytes' only holder.
    virtual QCoro::Task<corewire::CoreBackupSummary> writeBackup(QString archivePath, QByteArray& secret,
                                                                 QString unlockKind, QString libraryUuid,
                                                                 bool includeIdentity, QString prefsJson,
                                                                 QString coversDir) = 0;
    virtual QCoro::Task<corewire::CoreBackupManifestPreview> readManifest(QString archivePath) = 0;
    // True when `secret` opens the archive, which nothing is restored from; fails for a damaged
    // file as the restore would.
    virtual QCoro::Task<bool> verifyBackupSecret(QString archivePath, QByteArray& secret) = 0;
    virtual QCoro::Task<corewire::CoreRestoreSummary> restoreBackup(QString archivePath, QByteArray& secret,
                                                                    QString mode, bool migrateIdentity,
                                                                    std::optional<QString> localLibraryUuid,
                                                                    QString liveDbPath, QString coversDir) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreRollbackInfo>> listAvailableRollbacks(QString liveDbPath) = 0;
    // The rollback copy first, the live database second: swapped, the copy would be overwritten.
    virtual QCoro::Task<> restoreFromRollback(QString rollbackPath, QString liveDbPath) = 0;
    // The time of the last change to the library's own data; none before any.
    virtual QCoro::Task<std::optional<QString>> latestUserDataChangeAt() = 0;

    // ---- The catalogue as files, and the reset. The exports are the core's CSV (";"-separated,
    // English header keys, UTF-8 with a byte-order mark) and JSON files, as bytes.
    virtual QCoro::Task<QByteArray> exportCatalogueCsv() = 0;
    virtual QCoro::Task<QByteArray> exportCatalogueJson() = 0;
    // Never throws: a file that is no UTF-8 JSON, a refused content, a lost connection are answers.
    virtual QCoro::Task<CatalogueImportReply> importCatalogueJson(QByteArray bytes) = 0;
    // Empties the library in the core and gives the core's message; fails when the core did.
    virtual QCoro::Task<QString> resetLibrary() = 0;

    // ---- Duplicate books.
    virtual QCoro::Task<corewire::CoreDuplicateScan> scanDuplicateBooks() = 0;
    virtual QCoro::Task<corewire::CoreMergeReport> mergeDuplicateGroup(QString key) = 0;
    virtual QCoro::Task<corewire::CoreMergeReport> mergeDuplicateBooks() = 0;
    virtual QCoro::Task<int> countDuplicateSurplus() = 0;
};

// The overrides that both implementations declare, written once; each class body names it.
#define BACKUP_BACKEND_OVERRIDES \
    QCoro::Task<SpreadsheetImportResult> importSpreadsheet(SpreadsheetImport file) override; \
    QCoro::Task<SpreadsheetRows> readSpreadsheetRows(SpreadsheetImport file) override; \
    QCoro::Task<corewire::CoreImportCompletionReport> importCompleteFromRows( std::vector<corewire::CoreImportRow> rows) override; \
    QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> importNoIsbnCluster() override; \
    QCoro::Task<corewire::CoreCompletenessStats> metadataFillStats() override; \
    QCoro::Task<std::optional<corewire::CoreFillProgress>> metadataFillProgress() override; \
    QCoro::Task<std::vector<corewire::CoreFilledBook>> metadataFillRecent(uint32_t limit) override; \
    QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> metadataFillIncomplete( std::optional<QString> scopeField, bool withoutIsbn) override; \
    QCoro::Task<QString> metadataFillStart(QStringList languages, std::optional<int> batchSize, std::optional<QString> scopeField) override; \
    QCoro::Task<> metadataFillCancel() override; \
    QCoro::Task<uint32_t> metadataFillUndoRun(QString batchId) override; \
    QCoro::Task<uint32_t> metadataFillUndoBook(QString batchId, QString bookId) override; \
    QCoro::Task<QString> metadataFillUndoField(int64_t journalId) override; \
    QCoro::Task<int64_t> metadataFillProcessable(std::optional<QString> scopeField) override; \
    QCoro::Task<int64_t> metadataFillBooksWithoutAuthor() override; \
    QCoro::Task<int64_t> metadataFillCoversSourcesHaveNot() override; \
    QCoro::Task<corewire::CoreBackupSummary> writeBackup(QString archivePath, QByteArray& secret, QString unlockKind, QString libraryUuid, bool includeIdentity, QString prefsJson, QString coversDir) override; \
    QCoro::Task<corewire::CoreBackupManifestPreview> readManifest(QString archivePath) override; \
    QCoro::Task<bool> verifyBackupSecret(QString archivePath, QByteArray& secret) override; \
    QCoro::Task<corewire::CoreRestoreSummary> restoreBackup(QString archivePath, QByteArray& secret, QString mode, bool migrateIdentity, std::optional<QString> localLibraryUuid, QString liveDbPath, QString coversDir) override; \
    QCoro::Task<std::vector<corewire::CoreRollbackInfo>> listAvailableRollbacks(QString liveDbPath) override; \
    QCoro::Task<> restoreFromRollback(QString rollbackPath, QString liveDbPath) override; \
    QCoro::Task<std::optional<QString>> latestUserDataChangeAt() override; \
    QCoro::Task<QByteArray> exportCatalogueCsv() override; \
    QCoro::Task<QByteArray> exportCatalogueJson() override; \
    QCoro::Task<CatalogueImportReply> importCatalogueJson(QByteArray bytes) override; \
    QCoro::Task<QString> resetLibrary() override; \
    QCoro::Task<corewire::CoreDuplicateScan> scanDuplicateBooks() override; \
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateGroup(QString key) override; \
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateBooks() override; \
    QCoro::Task<int> countDuplicateSurplus() override;
