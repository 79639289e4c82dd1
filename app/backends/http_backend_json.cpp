/*
 * Builds requests for the HTTP backends, sends them and turns replies into values or errors. A
 * request is made first, then sent through the transport, and the reply's object is read from what
 * comes back. Separate helpers check an import file before it is uploaded and shorten failure
 * texts.
 */
#include "backends/http_backend_json.h"

#include <QRegularExpression>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>

#include "backends/backend_error.h"
#include "corewire/json_bounds.h"
#include "utils/bounded_json.h"
#include "utils/errors.h"

namespace http_backend {

// Slashes are encoded too, so "a/b" becomes "a%2Fb" and does not split the path.
QString segment(const QString& value) { return QString::fromUtf8(QUrl::toPercentEncoding(value)); }

HttpRequest request(const char* method, QString path, std::optional<QJsonValue> body) {
    HttpRequest r;
    r.method = method;
    r.path = std::move(path);
    r.jsonBody = std::move(body);
    return r;
}

namespace {

QString replyText(const HttpResponse& reply) {
    if (reply.body && reply.body->isObject()) {
        const QJsonObject o = reply.body->toObject();
        // The order is the preference, and a key that is empty or not text is passed over: an
        // empty "error" beside a "detail" of "busy" gives "busy".
        for (const char* key : {"error", "detail", "message"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty()) return v.toString();
        }
    }
    return QString();
}

BackendError::Kind kindOf(int status) {
    // Tested before the 4xx range, which would otherwise take it. Whatever is outside 4xx, such as
    // 302 or 500, counts as Unavailable.
    if (status == 404) return BackendError::Kind::NotFound;
    if (status >= 400 && status < 500) return BackendError::Kind::Refused;
    return BackendError::Kind::Unavailable;
}

}  // namespace

QCoro::Task<HttpResponse> send(const Backends::Send& transport, HttpRequest request, QString what) {
    // The transport may return a refusal or throw it inside an HttpError; both end up here and
    // give the same BackendError. Only a failure without any response is kept as unreachable.
    std::optional<HttpResponse> refused;
    std::optional<QString> unreachable;
    try {
        HttpResponse reply = co_await transport(std::move(request));
        if (isSuccessStatus(reply.statusCode)) co_return reply;
        refused = std::move(reply);
    } catch (const HttpError& e) {
        if (e.response()) {
            refused = *e.response();
        } else {
            unreachable = e.cause().isEmpty() ? QString::fromUtf8(e.what()) : e.cause();
        }
    }
    if (unreachable) throw BackendError(BackendError::Kind::Unavailable, what + QStringLiteral(": ") + *unreachable);
    const QString text = replyText(*refused);
    throw BackendError(kindOf(refused->statusCode),
                       text.isEmpty() ? QStringLiteral("%1 (status: %2)").arg(what).arg(refused->statusCode) : text,
                       refused->statusCode);
}

QJsonObject objectOf(const HttpResponse& reply) {
    return reply.body && reply.body->isObject() ? reply.body->toObject() : QJsonObject();
}

ImportFile readImportFile(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the file an error instead of waiting for
    // more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    QJsonParseError parseError{};
    // Wrapped so that any JSON value parses; the wrapping list is one more level.
    const QJsonDocument doc =
        decoder.hasError()
            ? QJsonDocument()
            : parseBoundedJson("[" + text.toUtf8() + "]", &parseError, {.maxDepth = corewire::kJsonMaxDepth + 1});
    // The size check turns away an empty file, which parses as an empty list, and "1,2", which
    // parses as two values.
    if (decoder.hasError() || parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        const QString why = decoder.hasError() ? QStringLiteral("the file is not valid UTF-8 text") : parseError.errorString();
        qWarning().noquote() << QStringLiteral("Import backup: unreadable file: ") + why;
        return {std::nullopt, why};
    }
    return {doc.array().at(0), QString()};
}

QString redactImportDetail(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    static const QRegularExpression ticked(QStringLiteral("`[^`]*`"));
    QString line = text.section(lineBreak, 0, 0);
    line.replace(quoted, QStringLiteral("\"...\""));
    line.replace(ticked, QStringLiteral("`...`"));
    // Cut after masking: cutting first could drop a closing quote and leave the name before it
    // readable.
    if (line.size() > 300) line = line.left(300) + QStringLiteral("...");
    return line;
}

}  // namespace http_backend
