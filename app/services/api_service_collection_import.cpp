// ApiService: a spreadsheet of books uploaded into one collection through the core's server.

#include <stdexcept>

#include <QFile>
#include <QUuid>
#include <QVariant>

#include "api_request_parts.h"
#include "api_service.h"
#include "platform/http_client.h"

namespace {

using api_parts::segment;

QString collectionPath(const QString& id) { return QStringLiteral("/api/collections/") + segment(id); }

// The type held in the variant decides: a QByteArray is the content itself, a QString is a path to
// read. Any other type throws, as does a file that cannot be opened, so a request is built from
// content that was obtained.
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
    const QByteArray boundary = "shelvio-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The name sits between double quotes inside a header line, where a quote would end the value
    // and a line break would end the header. The name a"b.xlsx therefore goes out as ab.xlsx.
    QString safeName = fileName;
    safeName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    HttpRequest request;
    request.method = "POST";
    request.path = collectionPath(collectionId) + QStringLiteral("/books");
    request.query.append({QStringLiteral("owned"), owned ? QStringLiteral("true") : QStringLiteral("false")});
    request.contentType = "multipart/form-data; boundary=" + boundary;
    request.rawBody = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + safeName.toUtf8() +
                      "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    return request;
}


}  // namespace

// The file is read and the whole form built before a client is chosen, so an unreadable source
// ends the task with an exception before anything is sent. The reply is handed back as it came,
// without a look at its body.
QCoro::Task<HttpResponse> ApiService::importCollectionBooks(QString collectionId, QVariant fileSource, QString fileName,
                                                            bool owned) {
    HttpRequest request = importRequest(collectionId, fileBytes(fileSource), fileName, owned);
    if (!_useFfi) co_return co_await _client->send(std::move(request));
    const auto client = _plainLocalClient();
    co_return co_await client->send(std::move(request));
}
