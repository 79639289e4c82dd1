#pragma once

// What the HTTP backends share: sending through the transport with failures as BackendError,
// and reading the pieces of the core's replies.

#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <qcoro/qcorotask.h>

#include "backends/backends.h"
#include "platform/http_types.h"

namespace http_backend {

// A path segment: an id or ISBN stays one segment whatever characters it holds.
QString segment(const QString& value);

HttpRequest request(const char* method, QString path, std::optional<QJsonValue> body = std::nullopt);

// The reply when its status is 200 to 299; any other answer or failure becomes a BackendError
// whose text is the core's "error" (or "detail") text when it sent one, else `what`.
QCoro::Task<HttpResponse> send(const Backends::Send& transport, HttpRequest request, QString what);

// The reply's object, or the empty one.
QJsonObject objectOf(const HttpResponse& reply);

// A catalogue export as the import route takes it: its one JSON value of any kind, or why it
// cannot be read (which is also logged).
struct ImportFile {
    std::optional<QJsonValue> value;
    QString why;
};
ImportFile readImportFile(const QByteArray& bytes);

// An import failure's technical text cut for the log: its first line, quoted names masked, at
// most 300 characters.
QString redactImportDetail(const QString& text);

}  // namespace http_backend
