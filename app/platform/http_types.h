#pragma once

// Values of the HTTP client layer: a request, its response and its failure.

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

using HttpStatusRule = std::function<bool(int status)>;

// Statuses 200 to 299.
bool isSuccessStatus(int status);

struct HttpRequest {
    QByteArray method = "GET";
    // Relative to the base URL, or a full "http://" / "https://" URL.
    QString path;
    // Filled by the client when the request is sent; a full path ignores it.
    QString baseUrl;
    QList<QPair<QString, QString>> query;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent as JSON when set; otherwise rawBody with contentType, when not empty.
    std::optional<QJsonValue> jsonBody;
    QByteArray rawBody;
    QByteArray contentType;
    // Values that travel with the request through the interceptors ("retries").
    QVariantMap extra;
    // Override the client's options for this request.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    HttpStatusRule acceptStatus;
    // Carries a password or code: redirects stay on the request's origin, as they do for any
    // request with an Authorization header.
    bool carriesCredentials = false;
    // A reply body larger than this fails the request (kind BadResponse, no reply kept).
    std::optional<qint64> maxBodyBytes;

    bool isAbsolute() const;
    // The full URL with the query.
    QUrl url() const;
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct HttpResponse {
    int statusCode = 0;
    std::optional<QString> statusMessage;
    // Decoded JSON when the reply declares JSON; otherwise the received text. Absent when empty.
    std::optional<QJsonValue> body;
    QByteArray rawBody;
    // Keys lower-cased.
    QMap<QString, QStringList> headers;
    HttpRequest request;

    // The single value of a header, by any case of its name.
    std::optional<QString> header(const QString& name) const;
};

enum class HttpErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,  // the status was refused; the error carries the reply
    Cancel,
    ConnectionError,  // refused, host not found, closed
    Unknown,
};

// The kind as log lines and made-up error bodies name it ("connectionTimeout", …).
QString httpErrorKindName(HttpErrorKind kind);

class HttpError final : public std::runtime_error {
public:
    HttpError(HttpErrorKind kind, HttpRequest request, QString cause, std::optional<HttpResponse> response = {},
              bool surelyNotSent = false);

    HttpErrorKind kind() const { return _kind; }
    const HttpRequest& request() const { return _request; }
    // The underlying failure's text, e.g. "Connection refused".
    const QString& cause() const { return _cause; }
    const std::optional<HttpResponse>& response() const { return _response; }
    // The request cannot have reached the server (refused, host not found, connect time-out),
    // so even a non-idempotent one may be sent again.
    bool surelyNotSent() const { return _surelyNotSent; }

private:
    HttpErrorKind _kind;
    HttpRequest _request;
    QString _cause;
    std::optional<HttpResponse> _response;
    bool _surelyNotSent;
};
