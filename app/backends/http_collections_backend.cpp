/*
 * Turns collection operations into HTTP requests and reads the JSON replies back into typed
 * records. A method builds its path and body, hands the request to `_send`, which labels it for
 * error messages and awaits the transport, and then reads the reply with the small helpers at the
 * top. Those helpers turn a missing key into an empty value, an unset optional or an empty list. A
 * failed request leaves a method as an exception, except in the favourites read, which logs it and
 * answers with an empty list. Operations that need the local library send nothing: they throw
 * `Unsupported` or answer that there is nothing.
 */
#include "backends/http_collections_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "utils/errors.h"

namespace {

using http_backend::objectOf;
using http_backend::request;
using http_backend::segment;

// The id passes through `segment` before it joins the path; callers append fixed suffixes such as
// "/books" to the result.
QString collectionsPath(const QString& id) { return QStringLiteral("/api/collections/") + segment(id); }

// Null, a missing key and a value of another type all become unset, but an empty string stays a
// set, empty text.
std::optional<QString> optionalText(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// The id, title and date texts fall back to an empty string when absent. The year and volume are
// set only when the JSON holds a number: 3 gives 3, while null or "3" leaves the field unset, so
// "no volume" is never confused with volume 0.
CollectionBook collectionBookOf(const QJsonObject& o) {
    const QJsonValue year = o.value(QStringLiteral("publication_year"));
    const QJsonValue volume = o.value(QStringLiteral("volume_number"));
    return CollectionBook({.bookId = o.value(QStringLiteral("book_id")).toString(),
                           .title = o.value(QStringLiteral("title")).toString(),
                           .isbn = optionalText(o.value(QStringLiteral("isbn"))),
                           .author = optionalText(o.value(QStringLiteral("author"))),
                           .coverUrl = optionalText(o.value(QStringLiteral("cover_url"))),
                           .publisher = optionalText(o.value(QStringLiteral("publisher"))),
                           .publicationYear = year.isDouble() ? std::optional<int>(year.toInt()) : std::nullopt,
                           .addedAt = Book::parseDateTime(o.value(QStringLiteral("added_at")).toString()),
                           .isOwned = o.value(QStringLiteral("owned")).toBool(),
                           .readingStatus = optionalText(o.value(QStringLiteral("reading_status"))),
                           .volumeNumber = volume.isDouble() ? std::optional<int>(volume.toInt()) : std::nullopt});
}

// A value that is not an array reads as an empty one, so a missing list gives no collections and
// no error. A caller that must tell the two apart has to check first, as `getCollections` does.
QList<Collection> collectionsOf(const QJsonValue& list) {
    QList<Collection> out;
    for (const QJsonValue& e : list.toArray()) out.append(Collection::fromJson(e.toObject()));
    return out;
}

// An unset text becomes an explicit JSON null, so the key stays in the body instead of being left
// out.
QJsonValue jsonTextOrNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

}  // namespace

QCoro::Task<HttpResponse> HttpCollectionsBackend::_send(HttpRequest request) {
    // The label is built before the request is moved away, since it reads the method and path.
    // Both go to one `arg` call, so a percent sign in the path is not taken for a placeholder. For
    // example: "GET /api/collections failed".
    const QString what = QStringLiteral("%1 %2 failed").arg(QString::fromLatin1(request.method), request.path);
    co_return co_await http_backend::send(_transport, std::move(request), what);
}

QCoro::Task<QList<Collection>> HttpCollectionsBackend::getCollections() {
    HttpRequest r = request("GET", QStringLiteral("/api/collections"));
    const HttpResponse reply = co_await _send(std::move(r));
    // This reply is a bare array, not an object with a key. Anything else is raised as
    // `Unavailable`, because `collectionsOf` would otherwise show a broken answer as a user with
    // no collections.
    if (!reply.body || !reply.body->isArray()) {
        throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("the collection list is not a JSON list"));
    }
    co_return collectionsOf(*reply.body);
}

QCoro::Task<Collection> HttpCollectionsBackend::createCollection(QString name, std::optional<QString> description) {
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("description"), jsonTextOrNull(description));
    // The source is sent as null here; `createCollectionWithSource` sends the same body with a
    // text in its place.
    body.insert(QStringLiteral("source"), QJsonValue());
    HttpRequest r = request("POST", QStringLiteral("/api/collections"), body);
    co_return Collection::fromJson(objectOf(co_await _send(std::move(r))));
}

QCoro::Task<Collection> HttpCollectionsBackend::createCollectionWithSource(QString name, std::optional<QString> description,
                                                                        QString source) {
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("description"), jsonTextOrNull(description));
    body.insert(QStringLiteral("source"), source);
    HttpRequest r = request("POST", QStringLiteral("/api/collections"), body);
    co_return Collection::fromJson(objectOf(co_await _send(std::move(r))));
}

// The reply is not read: the task simply finishes, and a failure comes out of `_send`.
QCoro::Task<> HttpCollectionsBackend::renameCollection(QString collectionId, QString name) {
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    HttpRequest r = request("PUT", collectionsPath(collectionId), body);
    co_await _send(std::move(r));
}

QCoro::Task<> HttpCollectionsBackend::deleteCollection(QString collectionId) {
    HttpRequest r = request("DELETE", collectionsPath(collectionId));
    co_await _send(std::move(r));
}

QCoro::Task<QStringList> HttpCollectionsBackend::deleteCollectionWithBooks(QString collectionId) {
    HttpRequest r = request("DELETE", collectionsPath(collectionId));
    // This query pair is the only difference from `deleteCollection`, which uses the same verb and
    // path. Dropping it would turn this call into the plain deletion.
    r.query.append({QStringLiteral("with_books"), QStringLiteral("true")});
    const HttpResponse reply = co_await _send(std::move(r));
    QStringList out;
    // The ids come from the server's answer; without the key the result is an empty list.
    for (const QJsonValue& e : objectOf(reply).value(QStringLiteral("deleted_book_ids")).toArray()) out.append(e.toString());
    co_return out;
}

QCoro::Task<CollectionDeletionPreview> HttpCollectionsBackend::getDeletionPreview(QString collectionId) {
    HttpRequest r = request("GET", collectionsPath(collectionId) + QStringLiteral("/deletion-preview"));
    const QJsonObject o = objectOf(co_await _send(std::move(r)));
    // The values are placed by position, so their order must follow the struct's fields: total, to
    // delete, to keep. A missing count reads as 0.
    co_return CollectionDeletionPreview{o.value(QStringLiteral("total_books")).toInt(),
                                        o.value(QStringLiteral("to_delete")).toInt(),
                                        o.value(QStringLiteral("to_keep")).toInt()};
}

QCoro::Task<QList<CollectionBook>> HttpCollectionsBackend::getCollectionBooks(QString collectionId) {
    HttpRequest r = request("GET", collectionsPath(collectionId) + QStringLiteral("/books"));
    const HttpResponse reply = co_await _send(std::move(r));
    QList<CollectionBook> out;
    for (const QJsonValue& e : objectOf(reply).value(QStringLiteral("books")).toArray()) {
        out.append(collectionBookOf(e.toObject()));
    }
    co_return out;
}

// The id list is this coroutine's own copy and lives until the shared helper has finished, but the
// helper works on `*this`, so the backend must outlive the task.
QCoro::Task<QList<CollectionCovers>> HttpCollectionsBackend::getFirstCovers(QStringList collectionIds, int limit) {
    // A few requests at a time, as a browser would keep open to one server.
    co_return co_await collection_covers::readFirstCovers(*this, collectionIds, limit, 6);
}

QCoro::Task<> HttpCollectionsBackend::addBookToCollection(QString collectionId, QString bookId) {
    HttpRequest r = request("POST", collectionsPath(collectionId) + QStringLiteral("/books/") + segment(bookId));
    co_await _send(std::move(r));
}

QCoro::Task<> HttpCollectionsBackend::removeBookFromCollection(QString collectionId, QString bookId) {
    HttpRequest r = request("DELETE", collectionsPath(collectionId) + QStringLiteral("/books/") + segment(bookId));
    co_await _send(std::move(r));
}

QCoro::Task<> HttpCollectionsBackend::setBookVolumeNumber(QString collectionId, QString bookId,
                                                          std::optional<int32_t> volumeNumber) {
    QJsonObject body;
    // An unset number is sent as null rather than omitted: 3 gives {"volume_number": 3}, unset
    // gives {"volume_number": null}.
    body.insert(QStringLiteral("volume_number"), volumeNumber ? QJsonValue(*volumeNumber) : QJsonValue());
    HttpRequest r = request("PUT", collectionsPath(collectionId) + QStringLiteral("/books/") + segment(bookId), body);
    co_await _send(std::move(r));
}

QCoro::Task<> HttpCollectionsBackend::markCollectionAsSeries(QString collectionId, bool isSeries) {
    QJsonObject body;
    body.insert(QStringLiteral("is_series"), isSeries);
    HttpRequest r = request("PUT", collectionsPath(collectionId) + QStringLiteral("/series"), body);
    co_await _send(std::move(r));
}

QCoro::Task<QList<Collection>> HttpCollectionsBackend::getBookCollections(QString bookId) {
    HttpRequest r = request("GET", QStringLiteral("/api/books/") + segment(bookId) + QStringLiteral("/collections"));
    const HttpResponse reply = co_await _send(std::move(r));
    // Here the list sits under a key of an object, unlike the bare array in `getCollections`, and
    // a missing key gives an empty list.
    co_return collectionsOf(objectOf(reply).value(QStringLiteral("collections")));
}

QCoro::Task<> HttpCollectionsBackend::updateBookCollections(QString bookId, QStringList collectionIds) {
    QJsonObject body;
    // The given ids go out as one complete list in a single request; with no ids the body still
    // carries an empty array.
    body.insert(QStringLiteral("collection_ids"), QJsonArray::fromStringList(collectionIds));
    HttpRequest r = request("PUT", QStringLiteral("/api/books/") + segment(bookId) + QStringLiteral("/collections"), body);
    co_await _send(std::move(r));
}

QCoro::Task<uint32_t> HttpCollectionsBackend::assignBooks(QStringList, QStringList, QStringList, QStringList,
                                                          QStringList) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("Assigning books in bulk needs the local library"));
    // Never reached, but its presence makes this function a coroutine. The exception above is
    // therefore stored in the task and appears when the caller awaits it, not at the call itself.
    co_return uint32_t{0};
}

QCoro::Task<bool> HttpCollectionsBackend::toggleFavoriteBook(QString bookId) {
    HttpRequest r = request("POST", QStringLiteral("/api/books/") + segment(bookId) + QStringLiteral("/favorite"));
    // The result is the flag the server reports, not a state worked out here; without the key it
    // is false.
    co_return objectOf(co_await _send(std::move(r))).value(QStringLiteral("favorite")).toBool();
}

// Unlike the other reads, this one never passes a failure on: the caller gets an empty list and
// cannot tell it from having no favourites, so the cause is written to the log.
QCoro::Task<QStringList> HttpCollectionsBackend::getFavoriteBookIds() {
    std::optional<QString> failed;
    try {
        HttpRequest r = request("GET", QStringLiteral("/api/favorites"));
        const HttpResponse reply = co_await _send(std::move(r));
        QStringList out;
        for (const QJsonValue& e : objectOf(reply).value(QStringLiteral("book_ids")).toArray()) out.append(e.toString());
        co_return out;
    } catch (...) {
        // The text must be taken inside the handler, while there still is a current exception to
        // read.
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("getFavoriteBookIds failed: ") + *failed;
    co_return QStringList();
}

// Seeding and adopting the favourites collection happen where the core runs in this process.
QCoro::Task<bool> HttpCollectionsBackend::seedFavoritesCollection() { co_return false; }

QCoro::Task<std::optional<Collection>> HttpCollectionsBackend::getFavoritesAdoptionCandidate() { co_return std::nullopt; }

QCoro::Task<> HttpCollectionsBackend::adoptFavoritesCollection(QString) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("Adopting a favourites collection needs the local library"));
    // As in `assignBooks`, this makes the function a coroutine, so the refusal arrives on await.
    co_return;
}

QCoro::Task<CollectionImportOutcome> HttpCollectionsBackend::importBooks(QString collectionId, QByteArray content,
                                                                         QString fileName, bool owned) {
    // A multipart form with the one part "file"; the name cannot break out of its header.
    const QByteArray boundary = "shelvio-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // Quotes and line breaks are removed because the name stands between quotes in a header line:
    // a"b.csv is sent as ab.csv.
    QString safeName = fileName;
    safeName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    HttpRequest r = request("POST", collectionsPath(collectionId) + QStringLiteral("/books"));
    r.query.append({QStringLiteral("owned"), owned ? QStringLiteral("true") : QStringLiteral("false")});
    // The boundary here must be the one used in the body, or the server cannot split the parts.
    // The fresh UUID keeps it from matching text in the file.
    r.contentType = "multipart/form-data; boundary=" + boundary;
    // Each delimiter line is the boundary with two dashes in front, and the last one has two more
    // behind. The blank line ends the part's headers. The line break after the content belongs to
    // the delimiter, so the file's bytes arrive unchanged.
    r.rawBody = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + safeName.toUtf8() +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    const HttpResponse reply = co_await _send(std::move(r));
    // Only 200 counts as an import. Another status that `_send` lets through is raised as
    // `Refused` before the body is read.
    if (reply.statusCode != 200) throw BackendError(BackendError::Kind::Refused, QStringLiteral("Failed to import: %1").arg(reply.statusCode));
    const QJsonObject o = objectOf(reply);
    CollectionImportOutcome out;
    out.imported = o.value(QStringLiteral("imported")).toInt();
    // Skipped is the number of entries in the error list, whose texts are dropped: 10 imported
    // with 2 errors gives 10 and 2.
    out.skipped = int(o.value(QStringLiteral("errors")).toArray().size());
    co_return out;
}
