/*
 * Implements the values that pass through the HTTP client: building a request's URL, finding
 * headers and describing failures. Request headers stay in a list and are compared without regard
 * to case, while response headers rely on keys already stored in lower case.
 */
#include "http_types.h"

#include <QUrlQuery>

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

bool HttpRequest::isAbsolute() const {
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

QUrl HttpRequest::url() const {
    QUrl url(isAbsolute() ? path : baseUrl + path);
    if (!query.isEmpty()) {
        // Starts from the query already in the path, so a path of /x?a=1 with the pair b, 2 gives
        // /x?a=1&b=2.
        QUrlQuery q(url);
        for (const auto& [key, value] : query) q.addQueryItem(key, value);
        url.setQuery(q);
    }
    return url;
}

// Replaces the first header of that name, keeping its position and spelling, or appends a new one.
void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return std::nullopt;
}

std::optional<QString> HttpResponse::header(const QString& name) const {
    const auto it = headers.constFind(name.toLower());
    // A name stored with an empty list counts as absent; several values are joined with commas.
    if (it == headers.constEnd() || it->isEmpty()) return std::nullopt;
    return it->join(QLatin1Char(','));
}

QString httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::ConnectionTimeout: return QStringLiteral("connectionTimeout");
        case HttpErrorKind::SendTimeout: return QStringLiteral("sendTimeout");
        case HttpErrorKind::ReceiveTimeout: return QStringLiteral("receiveTimeout");
        case HttpErrorKind::BadCertificate: return QStringLiteral("badCertificate");
        case HttpErrorKind::BadResponse: return QStringLiteral("badResponse");
        case HttpErrorKind::Cancel: return QStringLiteral("cancel");
        case HttpErrorKind::ConnectionError: return QStringLiteral("connectionError");
        case HttpErrorKind::Unknown: break;
    }
    return QStringLiteral("unknown");
}

namespace {

const char* kindName(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::ConnectionTimeout: return "connection timeout";
        case HttpErrorKind::SendTimeout: return "send timeout";
        case HttpErrorKind::ReceiveTimeout: return "receive timeout";
        case HttpErrorKind::BadCertificate: return "bad certificate";
        case HttpErrorKind::BadResponse: return "bad response";
        case HttpErrorKind::Cancel: return "request cancelled";
        case HttpErrorKind::ConnectionError: return "connection error";
        case HttpErrorKind::Unknown: break;
    }
    return "unknown";
}

// Builds the text for what(). User info and query are left out of the URL, so credentials or
// parameters carried there do not reach the logs through it.
std::string describe(HttpErrorKind kind, const HttpRequest& request, const QString& cause) {
    return QStringLiteral("HttpError [%1]: %2 (%3 %4)")
        .arg(QLatin1String(kindName(kind)), cause, QString::fromLatin1(request.method),
             request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
        .toStdString();
}

}  // namespace

HttpError::HttpError(HttpErrorKind kind, HttpRequest request, QString cause, std::optional<HttpResponse> response,
                     bool surelyNotSent)
    : std::runtime_error(describe(kind, request, cause)),
      _kind(kind),
      _request(std::move(request)),
      _cause(std::move(cause)),
      _response(std::move(response)),
      _surelyNotSent(surelyNotSent) {}
