#pragma once

// The application's HTTP client over QNetworkAccessManager: a base URL, separate connect and
// receive time-outs, an accepted-status rule and interceptors. Every call is a coroutine on the
// calling (UI) thread. Closing the client (or destroying it) aborts the replies in flight: their
// callers resume at once with a Cancel error instead of waiting for a reply nobody can take.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "http_types.h"

class HttpClient;
class QNetworkAccessManager;

// A long-lived network manager made on the application's thread goes with the application: its
// unfinished replies are aborted (their callers get an error, as from a closed client), then it
// is deleted, which joins its own thread. Left to the end of the process, a request still in
// flight would go on in that thread while Qt is torn down under it.
void closeWithApplication(QNetworkAccessManager* manager);

class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    // Before the request leaves; may change it.
    virtual QCoro::Task<> onRequest(HttpRequest& request);
    // A failed request: return a response to resolve it, or throw (the same or another
    // HttpError) to pass the failure to the next interceptor and then the caller.
    virtual QCoro::Task<HttpResponse> onError(HttpError error, HttpClient& client);
};

class HttpClient final {
public:
    struct Options {
        QString baseUrl;
        std::optional<std::chrono::milliseconds> connectTimeout;  // none: no limit
        std::optional<std::chrono::milliseconds> receiveTimeout;
        HttpStatusRule acceptStatus = isSuccessStatus;
    };

    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const QString& baseUrl() const { return _options.baseUrl; }
    void setBaseUrl(QString url) { _options.baseUrl = std::move(url); }
    // Expires when the client is destroyed: a coroutine that outlives it checks this after
    // each await before touching the client again.
    std::weak_ptr<const void> lifetime() const { return _alive; }
    // Run in the order added.
    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);

    // Aborts every reply in flight; each caller resumes before this returns, failing with kind
    // Cancel. Later requests fail the same way without leaving. Runs again on destruction.
    void close();
    bool isClosed() const;

    // The in-process core's server answers its owner routes only to requests that carry its
    // owner secret, so every request to that server, from any client, carries it: a plain
    // "http" request to this machine at port() without an Authorization header of its own gets
    // "Authorization: Bearer <secret>". The header is added as the request leaves and never
    // enters the request values that errors and replies keep. Nothing: no request gets it.
    struct LocalServerCredential {
        std::function<int()> port;
        QByteArray secret;
    };
    static void setLocalServerCredential(std::optional<LocalServerCredential> credential);

    // Fails with HttpError; a refused status fails with kind BadResponse carrying the reply.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<HttpResponse> get(QString path, QList<QPair<QString, QString>> query = {});
    QCoro::Task<HttpResponse> post(QString path, std::optional<QJsonValue> body = {});
    QCoro::Task<HttpResponse> put(QString path, std::optional<QJsonValue> body = {});
    QCoro::Task<HttpResponse> del(QString path);

private:
    QCoro::Task<HttpResponse> transmit(HttpRequest request);

    // Shared with the calls in flight, which may outlive the client.
    struct InFlight;

    Options _options;
    std::vector<std::shared_ptr<HttpInterceptor>> _interceptors;
    std::shared_ptr<const void> _alive = std::make_shared<int>(0);
    std::shared_ptr<InFlight> _inFlight;
};

// The host of a URL names this machine (localhost, 127.0.0.0/8, ::1).
bool isLoopbackHost(const QString& host);
// Same scheme, host and port (a missing port counts as the scheme's default).
bool sameOrigin(const QUrl& a, const QUrl& b);
