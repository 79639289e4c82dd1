/*
 * Carries exports, imports and the library reset to the core server, and refuses the work that
 * needs the library on this device. Exports and the reset go through the shared send, which throws
 * BackendError for a bad status. The two imports call the transport themselves, because they need
 * the status and body of a refusal to build their result. The remaining calls throw Unsupported,
 * except the reading of spreadsheet rows, which answers that nothing was read.
 */
#include "backends/http_backup_backend.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>
#include <QUuid>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "corewire/records/core_metadata_fill.h"
#include "platform/http_types.h"
#include "utils/bounded_json.h"
#include "utils/errors.h"

namespace {

[[noreturn]] void unsupportedOverHttp(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("%1 needs the library on this device").arg(QLatin1String(what)));
}

// Keeps an absent count apart from a count of 0: a missing key, null or text gives nothing. A
// number that is not whole gives 0, as toInt does.
std::optional<int> optionalInt(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    return v.toInt();
}

// A multipart form with the one part "file"; the name cannot break out of its header.
HttpRequest uploadRequest(const QString& filePath, const QString& name) {
    QFile file(filePath);
    // Thrown before anything is sent. importSpreadsheet calls this outside its try block, so the
    // caller gets this runtime_error and not a BackendError.
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            (QStringLiteral("Cannot read ") + filePath + QStringLiteral(": ") + file.errorString()).toStdString());
    }
    // A fresh random boundary for each upload, so that the file's own bytes do not hold it by
    // chance and end the part early.
    const QByteArray boundary = "shelvio-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QString safeName = name;
    safeName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/import/file");
    request.contentType = "multipart/form-data; boundary=" + boundary;
    // The empty line ends the part's headers, and the two dashes after the last boundary end the
    // form. The whole file is held in memory while it is sent.
    request.rawBody = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                      safeName.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file.readAll() +
                      "\r\n--" + boundary + "--\r\n";
    return request;
}

// Each failed catalogue import is reported through here, so its detail is shortened and masked
// whichever way it failed.
CatalogueImportReply importFailure(int status, const char* code, const QString& detail) {
    CatalogueImportReply reply;
    reply.status = status;
    reply.failure = CatalogueImportReply::Failure{QLatin1String(code), http_backend::redactImportDetail(detail)};
    return reply;
}

}  // namespace

// The transport and the texts are taken by value, so the coroutine owns them while it is
// suspended. The body is given back as raw bytes, without parsing.
QCoro::Task<QByteArray> HttpBackupBackend::exportFile(Backends::Send transport, QString path, QString what) {
    // Named before the await: GCC 12 mishandles temporaries inside an awaited call.
    HttpRequest download = http_backend::request("GET", path);
    const HttpResponse reply = co_await http_backend::send(transport, std::move(download), what);
    co_return reply.rawBody;
}

QCoro::Task<CatalogueImportReply> HttpBackupBackend::importJsonOver(Backends::Send transport, QByteArray bytes) {
    const http_backend::ImportFile file = http_backend::readImportFile(bytes);
    // The server is not contacted for a file that cannot be parsed; the 400 is set here.
    if (!file.value) co_return importFailure(400, "unreadable_file", file.why);
    HttpRequest upload = http_backend::request("POST", QStringLiteral("/api/import"));
    // The file goes as it was read: a second serialisation could round its numbers.
    upload.rawBody = bytes;
    upload.contentType = "application/json";
    try {
        // Called directly and not through send, which would turn a refusal into an exception and
        // lose its raw body. Here every failure from the transport becomes a reply.
        const HttpResponse reply = co_await transport(std::move(upload));
        // Only 200 counts as imported, which is narrower than the 200 to 299 that send accepts: a
        // 204 ends as "server_error".
        if (reply.statusCode == 200) co_return CatalogueImportReply{.status = 200, .failure = std::nullopt};
        const QString detail = QString::fromUtf8(reply.rawBody);
        co_return importFailure(reply.statusCode, reply.statusCode == 422 ? "incompatible_backup" : "server_error", detail);
    } catch (const HttpError& e) {
        const std::optional<HttpResponse>& reply = e.response();
        const QString message = e.cause().isEmpty() ? QString::fromUtf8(e.what()) : e.cause();
        qWarning().noquote() << QStringLiteral("Import backup failed (status: %1): ")
                                        .arg(reply ? QString::number(reply->statusCode) : QStringLiteral("null")) +
                                    message;
        // No answer came at all, so the 503 is chosen here and does not come from the server.
        if (!reply) co_return importFailure(503, "network_error", message);
        // The server's own body says more than the exception's text, which is used only when the
        // body is empty.
        const QString detail = reply->rawBody.isEmpty() ? message : QString::fromUtf8(reply->rawBody);
        co_return importFailure(reply->statusCode, reply->statusCode == 422 ? "incompatible_backup" : "server_error", detail);
    } catch (...) {
        // Anything else thrown on the way, such as an error from the transport that is not an
        // HttpError, is reported as a 500 and does not leave the coroutine.
        const QString why = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Import backup error: ") + why;
        co_return importFailure(500, "server_error", why);
    }
}

QCoro::Task<QByteArray> HttpBackupBackend::exportCatalogueCsv() {
    const QString path = QStringLiteral("/api/export/csv");
    const QString what = QStringLiteral("CSV export failed");
    co_return co_await exportFile(_transport, path, what);
}

QCoro::Task<QByteArray> HttpBackupBackend::exportCatalogueJson() {
    const QString path = QStringLiteral("/api/export");
    const QString what = QStringLiteral("Export failed");
    co_return co_await exportFile(_transport, path, what);
}

QCoro::Task<CatalogueImportReply> HttpBackupBackend::importCatalogueJson(QByteArray bytes) {
    co_return co_await importJsonOver(_transport, std::move(bytes));
}

QCoro::Task<QString> HttpBackupBackend::resetLibrary() {
    const QString what = QStringLiteral("Reset failed");
    HttpRequest reset = http_backend::request("POST", QStringLiteral("/api/reset"));
    const HttpResponse reply = co_await http_backend::send(_transport, std::move(reset), what);
    const QJsonObject o = http_backend::objectOf(reply);
    // A server that answers without saying it succeeded has not emptied the library.
    if (o.contains(QStringLiteral("success")) && o.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QString message = o.value(QStringLiteral("message")).toString();
        throw BackendError(BackendError::Kind::Refused, message.isEmpty() ? what : message);
    }
    co_return o.value(QStringLiteral("message")).toString();
}

// Sorts a reply in three steps: imported, a column the server could not find, then refused or
// failed by status. A reply without a JSON object reads as an empty one, so its fields take their
// defaults.
SpreadsheetImportResult HttpBackupBackend::resultOf(const HttpResponse& reply) {
    SpreadsheetImportResult r;
    const bool isObject = reply.body && reply.body->isObject();
    const QJsonObject o = isObject ? reply.body->toObject() : QJsonObject();
    r.error = o.value(QStringLiteral("error")).toString();
    // A 200 whose body is not an object is not taken as a success; it falls through to the end and
    // becomes Failed.
    if (reply.statusCode == 200 && isObject) {
        r.outcome = SpreadsheetImportResult::Outcome::Imported;
        r.imported = o.value(QStringLiteral("imported")).toInt();
        r.completed = o.value(QStringLiteral("completed")).toInt();
        // The optional counts stay unset when the server leaves them out, while the plain ones
        // beside them become 0.
        r.withIsbn = optionalInt(o, "with_isbn");
        r.rejectedIsbn = o.value(QStringLiteral("rejected_isbn")).toInt();
        r.withReading = optionalInt(o, "with_reading");
        r.skipped = optionalInt(o, "skipped");
        r.shelvesCreated = optionalInt(o, "shelves_created");
        r.source = o.value(QStringLiteral("source")).toString();
        r.message = o.value(QStringLiteral("message")).toString();
        return r;
    }
    // A missing title wins when the reply names both problems, since it is tested first when the
    // outcome is chosen.
    const bool titleMissing = o.value(QStringLiteral("missing_column")) == QLatin1String("title");
    if (reply.statusCode == 400 && (r.error == QLatin1String("isbn_column_missing") || titleMissing)) {
        r.outcome = titleMissing ? SpreadsheetImportResult::Outcome::TitleColumnMissing
                                 : SpreadsheetImportResult::Outcome::IsbnColumnMissing;
        for (const QJsonValue& c : o.value(QStringLiteral("columns")).toArray()) r.columns << c.toString();
        for (const QJsonValue& p : o.value(QStringLiteral("column_positions")).toArray()) r.columnPositions << p.toInt();
        const QJsonObject detected = o.value(QStringLiteral("detected_columns")).toObject();
        for (auto it = detected.begin(); it != detected.end(); ++it) {
            // A null or text position is left out; toInt would turn it into 0, which looks like a
            // real column.
            if (it.value().isDouble()) r.detectedColumns.insert(it.key(), it.value().toInt());
        }
        return r;
    }
    // A refusal is the file's to change; anything else failed on the server's side.
    const bool refused = reply.statusCode >= 400 && reply.statusCode < 500;
    // For example, 413 gives Refused and 500 gives Failed.
    r.outcome = refused ? SpreadsheetImportResult::Outcome::Refused : SpreadsheetImportResult::Outcome::Failed;
    return r;
}

QCoro::Task<SpreadsheetImportResult> HttpBackupBackend::importSpreadsheet(SpreadsheetImport file) {
    // Without a given name the last part of the path is used: "/tmp/books.csv" gives "books.csv".
    const QString name = file.filename ? *file.filename : file.filePath.section(QLatin1Char('/'), -1);
    HttpRequest request = uploadRequest(file.filePath, name);
    // The server reads the choices from the query of the upload.
    if (file.allowMissingIsbn) request.query.append({QStringLiteral("allow_missing_isbn"), QStringLiteral("true")});
    // Tests whether an index was chosen, not its value, so column 0 is sent as well.
    if (file.isbnColumnIndex) {
        request.query.append({QStringLiteral("isbn_column_index"), QString::number(*file.isbnColumnIndex)});
    }
    for (auto it = file.columnChoices.cbegin(); it != file.columnChoices.cend(); ++it) {
        // Keys that are not known spreadsheet fields are dropped without an error. A known one
        // gets a suffix: key k with column 2 is sent as k_column=2.
        if (kSpreadsheetFields.contains(it.key())) {
            request.query.append({it.key() + QStringLiteral("_column"), QString::number(it.value())});
        }
    }
    std::optional<HttpResponse> reply;
    try {
        reply = co_await _transport(std::move(request));
    } catch (const HttpError& e) {
        if (!e.response()) throw BackendError(BackendError::Kind::Unavailable, e.cause().isEmpty() ? QString::fromUtf8(e.what()) : e.cause());
        // A refusal thrown with its response is handled like a returned one, so resultOf can still
        // read the column lists of a 400.
        reply = *e.response();
    }
    SpreadsheetImportResult result = resultOf(*reply);
    // The upload is a single request, so progress is reported once, at the end, with the done and
    // total counts equal.
    if (file.onProgress && result.outcome == SpreadsheetImportResult::Outcome::Imported) {
        file.onProgress(result.imported, result.imported);
    }
    co_return result;
}

QCoro::Task<SpreadsheetRows> HttpBackupBackend::readSpreadsheetRows(SpreadsheetImport) {
    // Uploading would create the books on the server: the rows stay unread, and the caller
    // finds none to complete with.
    SpreadsheetRows out;
    // The file is not even opened. NotRead tells this apart from a file that was read and had no
    // rows.
    out.result.outcome = SpreadsheetImportResult::Outcome::NotRead;
    co_return out;
}

QCoro::Task<corewire::CoreImportCompletionReport> HttpBackupBackend::importCompleteFromRows(std::vector<corewire::CoreImportRow>) {
    unsupportedOverHttp("Completing books from a file");
    // Not reached, but needed here and in the calls below: co_return makes the function a
    // coroutine, so the exception is kept in the task and thrown when it is awaited. Without it
    // the call itself would throw.
    co_return {};
}

QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> HttpBackupBackend::importNoIsbnCluster() {
    // Throws because an empty optional could be taken for an import that left no such books.
    unsupportedOverHttp("The import's books without ISBN");
    co_return {};
}

QCoro::Task<corewire::CoreCompletenessStats> HttpBackupBackend::metadataFillStats() {
    // The metadata fill calls share this text, so a caller sees the same message whichever of them
    // it made.
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<std::optional<corewire::CoreFillProgress>> HttpBackupBackend::metadataFillProgress() {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<std::vector<corewire::CoreFilledBook>> HttpBackupBackend::metadataFillRecent(uint32_t) {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> HttpBackupBackend::metadataFillIncomplete(std::optional<QString>,
                                                                                                       bool) {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<QString> HttpBackupBackend::metadataFillStart(QStringList, std::optional<int>, std::optional<QString>) {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<> HttpBackupBackend::metadataFillCancel() {
    unsupportedOverHttp("Metadata fill");
    // A task without a value needs the bare co_return for the same reason: it makes this a
    // coroutine.
    co_return;
}

QCoro::Task<uint32_t> HttpBackupBackend::metadataFillUndoRun(QString) {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<uint32_t> HttpBackupBackend::metadataFillUndoBook(QString, QString) {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<QString> HttpBackupBackend::metadataFillUndoField(int64_t) {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<int64_t> HttpBackupBackend::metadataFillProcessable(std::optional<QString>) {
    // A count of 0 would say that there is nothing to fill, so the call fails instead.
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<int64_t> HttpBackupBackend::metadataFillBooksWithoutAuthor() {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<int64_t> HttpBackupBackend::metadataFillCoversSourcesHaveNot() {
    unsupportedOverHttp("Metadata fill");
    co_return {};
}

QCoro::Task<corewire::CoreBackupSummary> HttpBackupBackend::writeBackup(QString, QByteArray& secret, QString, QString, bool,
                                                                        QString, QString) {
    // Overwritten before the throw, since nothing after it runs. The secret is the caller's own
    // array, taken by reference: it keeps its length but holds zeros afterwards, so the caller
    // cannot use it for another try.
    secret.fill('\0');
    unsupportedOverHttp("A backup archive");
    co_return {};
}

QCoro::Task<corewire::CoreBackupManifestPreview> HttpBackupBackend::readManifest(QString) {
    unsupportedOverHttp("A backup archive");
    co_return {};
}

QCoro::Task<bool> HttpBackupBackend::verifyBackupSecret(QString, QByteArray& secret) {
    secret.fill('\0');
    // Throws and does not answer false, which would read as a wrong secret.
    unsupportedOverHttp("A backup archive");
    co_return false;
}

QCoro::Task<corewire::CoreRestoreSummary> HttpBackupBackend::restoreBackup(QString, QByteArray& secret, QString, bool,
                                                                           std::optional<QString>, QString, QString) {
    // As in writeBackup, the caller's secret is zeroed first, although no restore takes place.
    secret.fill('\0');
    unsupportedOverHttp("Restoring an archive");
    co_return {};
}

QCoro::Task<std::vector<corewire::CoreRollbackInfo>> HttpBackupBackend::listAvailableRollbacks(QString) {
    // An empty list would mean that there is no restore to undo, which is not known here.
    unsupportedOverHttp("Undoing a restore");
    co_return {};
}

QCoro::Task<> HttpBackupBackend::restoreFromRollback(QString, QString) {
    unsupportedOverHttp("Undoing a restore");
    co_return;
}

QCoro::Task<std::optional<QString>> HttpBackupBackend::latestUserDataChangeAt() {
    unsupportedOverHttp("A backup archive");
    co_return {};
}

QCoro::Task<corewire::CoreDuplicateScan> HttpBackupBackend::scanDuplicateBooks() {
    // Fails so that an empty scan is not mistaken for a library without duplicates; the surplus
    // count below does the same in place of answering 0.
    unsupportedOverHttp("Finding duplicates");
    co_return {};
}

QCoro::Task<corewire::CoreMergeReport> HttpBackupBackend::mergeDuplicateGroup(QString) {
    unsupportedOverHttp("Merging duplicates");
    co_return {};
}

QCoro::Task<corewire::CoreMergeReport> HttpBackupBackend::mergeDuplicateBooks() {
    unsupportedOverHttp("Merging duplicates");
    co_return {};
}

QCoro::Task<int> HttpBackupBackend::countDuplicateSurplus() {
    unsupportedOverHttp("Finding duplicates");
    co_return {};
}
