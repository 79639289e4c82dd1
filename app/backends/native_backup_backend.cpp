/*
 * Runs backups, imports, the metadata fill and duplicate merging against the core in this process.
 * Most methods only await the matching FfiService call, hand its record back unchanged and let its
 * exceptions reach the caller. Catalogue files go as HTTP requests through one of two senders
 * fixed at construction: the plain one for the import, the managed one for the exports.
 * Spreadsheets pass through spreadsheet_importer::run with a SpreadsheetTarget whose callbacks
 * decide what becomes of each batch: importSpreadsheet stores it, while readSpreadsheetRows only
 * gathers the rows, in the type that importCompleteFromRows takes.
 */
#include "backends/native_backup_backend.h"

#include "backends/spreadsheet_importer.h"
#include "core_bridge/api/books_api.h"
#include "corewire/records/core_backup.h"
#include "backends/http_backup_backend.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "corewire/records/core_metadata_fill.h"
#include "models/tag.h"
#include "services/ffi_service.h"

// The core is held by reference, so it must outlive this object and every task still running on
// it. The parameters are moved from by the time the body runs, which is why the checks below look
// at the members.
NativeBackupBackend::NativeBackupBackend(FfiService& core, Backends::Send localServer, Backends::Send managedLocalServer)
    : _core(core), _localServer(std::move(localServer)), _managedLocalServer(std::move(managedLocalServer)) {
    // An unset sender is replaced once, here, so the methods can use either sender without a check
    // of their own.
    if (!_localServer) _localServer = [](HttpRequest request) { return ApiService::sendToLocalServer(std::move(request)); };
    if (!_managedLocalServer) {
        _managedLocalServer = [](HttpRequest request) { return ApiService::sendToManagedLocalServer(std::move(request)); };
    }
}

QCoro::Task<QByteArray> NativeBackupBackend::exportCatalogueCsv() {
    // The path and the error text are named locals, so they live in this coroutine's frame until
    // the export has finished, whether exportFile takes them by value or by reference.
    const QString path = QStringLiteral("/api/export/csv");
    const QString what = QStringLiteral("CSV export failed");
    co_return co_await HttpBackupBackend::exportFile(_managedLocalServer, path, what);
}

QCoro::Task<QByteArray> NativeBackupBackend::exportCatalogueJson() {
    const QString path = QStringLiteral("/api/export");
    const QString what = QStringLiteral("Export failed");
    co_return co_await HttpBackupBackend::exportFile(_managedLocalServer, path, what);
}

// The import uses the plain sender, not the managed one with its repeats, so the sender does not
// post the same file a second time. The bytes are moved along, as a catalogue file can be large.
QCoro::Task<CatalogueImportReply> NativeBackupBackend::importCatalogueJson(QByteArray bytes) {
    co_return co_await HttpBackupBackend::importJsonOver(_localServer, std::move(bytes));
}

QCoro::Task<QString> NativeBackupBackend::resetLibrary() { co_return co_await _core.resetApp(); }

QCoro::Task<SpreadsheetImportResult> NativeBackupBackend::importSpreadsheet(SpreadsheetImport file) {
    SpreadsheetTarget target;
    // The callbacks capture this pointer by value and not the backend itself. A coroutine lambda
    // reads its captures from the closure, not from its own frame, so the target holding the
    // closures has to live until their tasks end; it is moved into run for that.
    FfiService* core = &_core;
    // Not a coroutine itself: it returns the core's task directly, so the importer awaits the
    // storing of the batch and receives the core's own results.
    target.storeBatch = [core](std::vector<core_api::SpreadsheetBook> books) { return core->importSpreadsheetBooks(std::move(books)); };
    target.shelfNames = [core]() -> QCoro::Task<QStringList> {
        QStringList names;
        for (const Tag& t : co_await core->getTags()) names << t.name();
        co_return names;
    };
    target.createShelf = [core](QString name) -> QCoro::Task<> {
        // Left empty, so the core gets no parent and the new shelf is not placed under another
        // one.
        const std::optional<QString> root;
        co_await core->createTag(name, root);
    };
    co_return co_await spreadsheet_importer::run(std::move(file), std::move(target));
}

// Runs the same importer as importSpreadsheet, but with a storeBatch that keeps the rows in
// memory, so no book is handed to the core. The shelf callbacks stay unset, so this target neither
// lists nor creates shelves.
QCoro::Task<SpreadsheetRows> NativeBackupBackend::readSpreadsheetRows(SpreadsheetImport file) {
    // Shared between this method and the callback, because the target is moved into run and the
    // rows must still be reachable from here afterwards.
    auto rows = std::make_shared<std::vector<corewire::CoreImportRow>>();
    SpreadsheetTarget target;
    target.storeBatch = [rows](std::vector<core_api::SpreadsheetBook> books)
        -> QCoro::Task<std::vector<core_api::StoredSpreadsheetBook>> {
        // The batch was received by value, so its texts can be moved out instead of copied. Only
        // these five fields are kept; whatever else the book carries is dropped.
        for (core_api::SpreadsheetBook& row : books) {
            corewire::CoreBook& b = row.book;
            rows->push_back(corewire::CoreImportRow{std::move(b.title), std::move(b.author), std::move(b.isbn),
                                                    std::move(b.publisher), b.publicationYear});
        }
        // The importer gets one default result for each book, so a batch of 50 is answered with 50
        // entries. Moving the texts out of the rows did not change the size of the batch.
        co_return std::vector<core_api::StoredSpreadsheetBook>(books.size());
    };
    SpreadsheetRows out;
    out.result = co_await spreadsheet_importer::run(std::move(file), std::move(target));
    // Taken only once run has finished, so every batch is in. If run throws, this is not reached
    // and the rows gathered so far are released with the shared vector.
    out.rows = std::move(*rows);
    co_return out;
}

QCoro::Task<corewire::CoreImportCompletionReport> NativeBackupBackend::importCompleteFromRows(
    std::vector<corewire::CoreImportRow> rows) {
    co_return co_await _core.importCompleteFromRows(std::move(rows));
}

QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> NativeBackupBackend::importNoIsbnCluster() {
    co_return co_await _core.importNoIsbnCluster();
}

QCoro::Task<corewire::CoreCompletenessStats> NativeBackupBackend::metadataFillStats() {
    co_return co_await _core.metadataFillStats();
}

QCoro::Task<std::optional<corewire::CoreFillProgress>> NativeBackupBackend::metadataFillProgress() {
    co_return co_await _core.metadataFillProgress();
}

QCoro::Task<std::vector<corewire::CoreFilledBook>> NativeBackupBackend::metadataFillRecent(uint32_t limit) {
    co_return co_await _core.metadataFillRecent(limit);
}

QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> NativeBackupBackend::metadataFillIncomplete(
    std::optional<QString> scopeField, bool withoutIsbn) {
    co_return co_await _core.metadataFillIncomplete(std::move(scopeField), withoutIsbn);
}

QCoro::Task<QString> NativeBackupBackend::metadataFillStart(QStringList languages, std::optional<int> batchSize,
                                                            std::optional<QString> scopeField) {
    co_return co_await _core.metadataFillStart(languages, batchSize, scopeField);
}

QCoro::Task<> NativeBackupBackend::metadataFillCancel() { co_await _core.metadataFillCancel(); }

// Undo comes in three widths: a whole batch by its id here, one book within a batch in
// metadataFillUndoBook, and a single entry by its journal id in metadataFillUndoField.
QCoro::Task<uint32_t> NativeBackupBackend::metadataFillUndoRun(QString batchId) {
    co_return co_await _core.metadataFillUndoRun(batchId);
}

QCoro::Task<uint32_t> NativeBackupBackend::metadataFillUndoBook(QString batchId, QString bookId) {
    co_return co_await _core.metadataFillUndoBook(batchId, bookId);
}

QCoro::Task<QString> NativeBackupBackend::metadataFillUndoField(int64_t journalId) {
    co_return co_await _core.metadataFillUndoField(journalId);
}

QCoro::Task<int64_t> NativeBackupBackend::metadataFillProcessable(std::optional<QString> scopeField) {
    co_return co_await _core.metadataFillProcessable(scopeField);
}

QCoro::Task<int64_t> NativeBackupBackend::metadataFillBooksWithoutAuthor() {
    co_return co_await _core.metadataFillBooksWithoutAuthor();
}

QCoro::Task<int64_t> NativeBackupBackend::metadataFillCoversSourcesHaveNot() {
    co_return co_await _core.metadataFillCoversSourcesHaveNot();
}

// The secret is the one parameter taken by reference, so the coroutine frame holds no copy of it:
// the caller's array must stay alive until the task ends. The other arguments are copied into the
// frame. The same holds for verifyBackupSecret and restoreBackup.
QCoro::Task<corewire::CoreBackupSummary> NativeBackupBackend::writeBackup(QString archivePath, QByteArray& secret,
                                                                          QString unlockKind, QString libraryUuid,
                                                                          bool includeIdentity, QString prefsJson,
                                                                          QString coversDir) {
    co_return co_await _core.writeBackup(archivePath, secret, unlockKind, libraryUuid, includeIdentity, prefsJson, coversDir);
}

QCoro::Task<corewire::CoreBackupManifestPreview> NativeBackupBackend::readManifest(QString archivePath) {
    co_return co_await _core.readBackupManifest(archivePath);
}

QCoro::Task<bool> NativeBackupBackend::verifyBackupSecret(QString archivePath, QByteArray& secret) {
    co_return co_await _core.verifyBackupSecret(archivePath, secret);
}

QCoro::Task<corewire::CoreRestoreSummary> NativeBackupBackend::restoreBackup(QString archivePath, QByteArray& secret,
                                                                             QString mode, bool migrateIdentity,
                                                                             std::optional<QString> localLibraryUuid,
                                                                             QString liveDbPath, QString coversDir) {
    co_return co_await _core.restoreBackup(archivePath, secret, mode, migrateIdentity, localLibraryUuid, liveDbPath,
                                              coversDir);
}

QCoro::Task<std::vector<corewire::CoreRollbackInfo>> NativeBackupBackend::listAvailableRollbacks(QString liveDbPath) {
    co_return co_await _core.listAvailableRollbacks(liveDbPath);
}

QCoro::Task<> NativeBackupBackend::restoreFromRollback(QString rollbackPath, QString liveDbPath) {
    co_await _core.restoreFromRollback(rollbackPath, liveDbPath);
}

QCoro::Task<std::optional<QString>> NativeBackupBackend::latestUserDataChangeAt() {
    co_return co_await _core.latestUserDataChangeAt();
}

QCoro::Task<corewire::CoreDuplicateScan> NativeBackupBackend::scanDuplicateBooks() {
    co_return co_await _core.scanDuplicateBooks();
}

QCoro::Task<corewire::CoreMergeReport> NativeBackupBackend::mergeDuplicateGroup(QString key) {
    co_return co_await _core.mergeDuplicateGroup(key);
}

QCoro::Task<corewire::CoreMergeReport> NativeBackupBackend::mergeDuplicateBooks() {
    co_return co_await _core.mergeDuplicateBooks();
}

QCoro::Task<int> NativeBackupBackend::countDuplicateSurplus() { co_return co_await _core.countDuplicateSurplus(); }
