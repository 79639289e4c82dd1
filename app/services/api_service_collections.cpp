// ApiService: collections over the local server, shelves and ordering through the core, the
// author index, and the metadata and cover searches that only the core can run.

#include <algorithm>
#include <stdexcept>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include "api_request_parts.h"
#include "api_service.h"
#include "ffi_service.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/cover_search_result.h"
#include "models/tag.h"
#include "platform/http_client.h"
#include "utils/errors.h"

namespace {

using api_parts::loopback;
using api_parts::segment;



QString collectionPath(const QString& id) { return QStringLiteral("/api/collections/") + segment(id); }

// An absent value becomes an explicit JSON null, while a present but empty string stays an empty
// string.
QJsonValue orNull(const std::optional<QString>& value) { return value ? QJsonValue(*value) : QJsonValue(); }

// The three keys are written whatever the arguments hold: the name "Poetry" alone gives name
// "Poetry", description null and source null.
QJsonObject collectionBody(const QString& name, const std::optional<QString>& description,
                           const std::optional<QString>& source) {
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("description"), orNull(description));
    body.insert(QStringLiteral("source"), orNull(source));
    return body;
}

// Shared by createTag and updateTag, so an absent parent is sent as a null parent_id in both, not
// left out.
QJsonObject tagBody(const QString& name, const std::optional<QString>& parentId) {
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("parent_id"), orNull(parentId));
    return body;
}

// Unwraps a reply of the form {"tag": {...}}. A missing body, a body that is not an object and a
// missing or non-object "tag" all end in the same exception, so a Tag is not built from an empty
// object.
Tag tagOfReply(const HttpResponse& r) {
    const QJsonValue tag = r.body && r.body->isObject() ? r.body->toObject().value(QStringLiteral("tag")) : QJsonValue();
    if (!tag.isObject()) throw std::runtime_error("the reply holds no tag");
    return Tag::fromJson(tag.toObject());
}

// Bytes are passed through, a string is taken as a path and read whole, and any other variant type
// is an invalid argument.
QByteArray fileBytes(const QVariant& source) {
    if (source.typeId() == QMetaType::QByteArray) return source.toByteArray();
    if (source.typeId() == QMetaType::QString) {
        QFile file(source.toString());
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(
                (QStringLiteral("Cannot read ") + source.toString() + QStringLiteral(": ") + file.errorString()).toStdString());
        }
        return file.readAll();
    }
    throw std::invalid_argument("Unsupported file source type");
}

// A multipart form with the one part "file".
HttpRequest importRequest(const QString& collectionId, const QByteArray& bytes, const QString& fileName, bool owned) {
    // A fresh UUID makes it practically impossible for the delimiter to occur in the uploaded
    // bytes, which are not searched for it.
    const QByteArray boundary = "shelvio-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QString safeName = fileName;
    // Quotes and line breaks would end the quoted filename or its header line early, so they are
    // dropped before the name is placed there.
    safeName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    HttpRequest request;
    request.method = "POST";
    request.path = collectionPath(collectionId) + QStringLiteral("/books");
    request.query.append({QStringLiteral("owned"), owned ? QStringLiteral("true") : QStringLiteral("false")});
    request.contentType = "multipart/form-data; boundary=" + boundary;
    // Each delimiter line is the boundary with "--" in front, and the closing one has "--" behind
    // it as well. The blank line after Content-Type separates the part's headers from its bytes,
    // so the \r\n pairs have to stay exactly as they are.
    request.rawBody = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + safeName.toUtf8() +
                      "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    return request;
}


// Splits each author field at commas and semicolons, so "Ann Lee; Bo Chan, Ann Lee" yields Ann Lee
// and Bo Chan. The set removes exact duplicates only: spellings that differ in case both stay. The
// set has no order of its own, hence the sort, which ignores case.
QStringList authorsOf(const QList<Book>& books) {
    static const QRegularExpression separator(QStringLiteral("[,;]\\s*"));
    QSet<QString> names;
    for (const Book& b : books) {
        if (!b.author() || b.author()->isEmpty()) continue;
        for (const QString& part : b.author()->split(separator)) {
            const QString name = part.trimmed();
            // A trailing separator, as in "Ann Lee;", leaves an empty last part, which must not
            // become an author.
            if (!name.isEmpty()) names.insert(name);
        }
    }
    QStringList out(names.begin(), names.end());
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return out;
}

}  // namespace

// --- Collections -----------------------------------------------------------------------------

QCoro::Task<QList<Collection>> ApiService::getCollections() {
    const QString path = QStringLiteral("/api/collections");
    HttpResponse r;
    if (_useFfi) {
        const auto client = co_await _getLocalClient();
        r = co_await client->get(path);
    } else {
        r = co_await _client->get(path);
    }
    // Anything but a JSON list is an error, so a bad reply cannot pass for a library without
    // collections. An empty list is valid and gives an empty result.
    if (!r.body || !r.body->isArray()) throw std::runtime_error("the collection list is not a JSON list");
    QList<Collection> out;
    for (const QJsonValue& e : r.body->toArray()) out.append(Collection::fromJson(e.toObject()));
    co_return out;
}

QCoro::Task<Collection> ApiService::createCollection(QString name, std::optional<QString> description,
                                                     std::optional<QString> source) {
    const QString path = QStringLiteral("/api/collections");
    // Built once ahead of the branch, so the local server and the remote one receive the same
    // body.
    const QJsonObject body = collectionBody(name, description, source);
    HttpResponse r;
    if (_useFfi) {
        const auto client = co_await _getLocalClient();
        r = co_await client->post(path, body);
    } else {
        r = co_await _client->post(path, body);
    }
    // A reply without a body is not an error here: the collection is then read from an empty
    // object.
    co_return Collection::fromJson(r.body ? r.body->toObject() : QJsonObject());
}

// The reply is dropped, so a failure reaches the caller only as an exception from the client.
QCoro::Task<> ApiService::deleteCollection(QString id) {
    const QString path = collectionPath(id);
    if (_useFfi) {
        const auto client = co_await _getLocalClient();
        co_await client->del(path);
    } else {
        co_await _client->del(path);
    }
}

QCoro::Task<> ApiService::addBookToCollection(QString collectionId, QString bookId) {
    // Both ids pass through segment separately, and the slashes between them are added here as
    // part of the route.
    const QString path = collectionPath(collectionId) + QStringLiteral("/books/") + segment(bookId);
    if (_useFfi) {
        const auto client = _plainLocalClient();
        co_await client->post(path);
    } else {
        co_await _client->post(path);
    }
}

// Reading the source and building the form come first, so an unreadable file throws before either
// client is used. The request is moved into send, which spares a copy of the file's bytes.
QCoro::Task<HttpResponse> ApiService::importCollectionBooks(QString collectionId, QVariant fileSource, QString fileName,
                                                            bool owned) {
    HttpRequest request = importRequest(collectionId, fileBytes(fileSource), fileName, owned);
    if (!_useFfi) co_return co_await _client->send(std::move(request));
    const auto client = _plainLocalClient();
    co_return co_await client->send(std::move(request));
}

// --- Shelves and ordering --------------------------------------------------------------------

QCoro::Task<Tag> ApiService::createTag(QString name, std::optional<QString> parentId) {
    // With the core in use the shelf is made by a direct call and no HTTP takes place. The rest of
    // the method is the remote route, whose reply goes through tagOfReply.
    if (_useFfi) co_return co_await FfiService::instance().createTag(name, parentId);
    const QString path = QStringLiteral("/api/tags");
    const QJsonObject body = tagBody(name, parentId);
    const HttpResponse r = co_await _client->post(path, body);
    co_return tagOfReply(r);
}

// Name and parent travel together in both routes, so a caller that only renames a shelf still has
// to pass its present parent: an empty parentId is sent as null.
QCoro::Task<Tag> ApiService::updateTag(QString id, QString name, std::optional<QString> parentId) {
    if (_useFfi) co_return co_await FfiService::instance().updateTag(id, name, parentId);
    const QString path = QStringLiteral("/api/tags/") + segment(id);
    const QJsonObject body = tagBody(name, parentId);
    const HttpResponse r = co_await _client->put(path, body);
    co_return tagOfReply(r);
}

QCoro::Task<> ApiService::deleteTag(QString id) {
    if (_useFfi) {
        co_await FfiService::instance().deleteTag(id);
        co_return;
    }
    const QString path = QStringLiteral("/api/tags/") + segment(id);
    co_await _client->del(path);
}

QCoro::Task<> ApiService::removeSubject(QString name) {
    // There is no HTTP route for this operation, so calling it without the core counts as a
    // programming error and not as a failed request.
    if (!_useFfi) throw std::logic_error("removeSubject is only available over FFI");
    co_await FfiService::instance().removeSubject(name);
}

// The position of each id in the list is the order being asked for, and the list is passed on
// unchanged. A failure is logged and then rethrown, so the caller can still undo its own
// reordering.
QCoro::Task<> ApiService::reorderBooks(QStringList bookIds) {
    std::optional<QString> failed;
    try {
        if (_useFfi) {
            co_await FfiService::instance().reorderBooks(bookIds);
        } else {
            HttpRequest request;
            request.method = "PATCH";
            request.path = QStringLiteral("/api/books/reorder");
            QJsonObject body;
            // The JSON array keeps the order of the string list, which is the whole content of
            // this request.
            body.insert(QStringLiteral("book_ids"), QJsonArray::fromStringList(bookIds));
            request.jsonBody = body;
            co_await _client->send(std::move(request));
        }
        co_return;
    } catch (...) {
        failed = errorText(std::current_exception());
        qWarning().noquote() << (_useFfi ? QStringLiteral("FFI reorderBooks error: ") : QStringLiteral("Error reordering books: ")) +
                                    *failed;
        throw;
    }
}

// --- Authors ---------------------------------------------------------------------------------

QCoro::Task<QStringList> ApiService::getAllAuthors() {
    // Unlike reorderBooks, a failure stops here: it is logged and answered with an empty list.
    // Callers therefore get the same result for a failed fetch as for books without authors. The
    // line after the handler is reached only through it, so failed is set when it is read.
    std::optional<QString> failed;
    try {
        const QList<Book> books = co_await getBooks();
        co_return authorsOf(books);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("Error fetching all authors: ") + *failed;
    co_return QStringList();
}

// --- Metadata and covers ---------------------------------------------------------------------

QCoro::Task<std::optional<QJsonObject>> ApiService::lookupBookMetadata(QString isbn, QString lang) {
    // No result covers two cases: the core is not in use, or it found nothing for this ISBN.
    if (!_useFfi) co_return std::nullopt;
    const std::optional<FfiService::BookMetadataMap> metadata = co_await FfiService::instance().lookupBookMetadata(isbn, lang);
    if (!metadata) co_return std::nullopt;
    QJsonObject out;
    // A field the core lists without a value is kept as a null, so the key remains visible to the
    // caller.
    for (const auto& [key, value] : *metadata) out.insert(key, value ? QJsonValue(*value) : QJsonValue());
    co_return out;
}

QCoro::Task<CoverSearchResult> ApiService::searchAllCoversByTitle(QString title, std::optional<QString> author,
                                                                  std::optional<bool> googleBooksEnabled) {
    // Without the core no search is made, and the caller gets a default-constructed result in
    // place of an error.
    if (!_useFfi) co_return CoverSearchResult();
    co_return co_await FfiService::instance().searchAllCoversByTitle(title, author, googleBooksEnabled);
}

// Follows the same rule as the title search: a default-constructed result without the core,
// otherwise the core's own answer unchanged.
QCoro::Task<CoverSearchResult> ApiService::searchAllCoversForBook(QString isbn) {
    if (!_useFfi) co_return CoverSearchResult();
    co_return co_await FfiService::instance().searchAllCoversForBook(isbn);
}

QCoro::Task<int> ApiService::enrichMissingCovers() {
    // Zero without the core, so callers can use the number without asking first which mode is
    // active.
    if (!_useFfi) co_return 0;
    co_return co_await FfiService::instance().enrichMissingCovers();
}
