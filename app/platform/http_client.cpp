/*
 * Sends HTTP requests through a network manager kept per thread and turns the outcome into a
 * response or a thrown HttpError. The verb helpers build a request and pass it to send(), which
 * runs the interceptors, calls transmit() for one exchange and offers a failure to the
 * interceptors in turn. Calls share the InFlight record with their client, so close() can abort
 * their replies and a resumed call can read the closed flag after the client is gone. The
 * application thread's manager is closed by a post routine, another thread's when that thread
 * ends.
 */
#include "http_client.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include "utils/bounded_json.h"

QCoro::Task<> HttpInterceptor::onRequest(HttpRequest&) { co_return; }

QCoro::Task<HttpResponse> HttpInterceptor::onError(HttpError error, HttpClient&) {
    throw error;
    // Never reached, but a co_ keyword is what makes this a coroutine: the throw is kept in the
    // task and surfaces where it is awaited.
    co_return HttpResponse{};
}

namespace {

std::optional<HttpClient::LocalServerCredential>& localServerCredential() {
    static std::optional<HttpClient::LocalServerCredential> credential;
    return credential;
}

// The owner secret for a request to the in-process server, or nothing.
std::optional<QByteArray> localServerSecretFor(const HttpRequest& request, const QUrl& url) {
    const auto& credential = localServerCredential();
    if (!credential || credential->secret.isEmpty() || request.header("Authorization")) return std::nullopt;
    if (url.scheme() != QLatin1String("http") || !isLoopbackHost(url.host())) return std::nullopt;
    // A URL without a port counts as port 80. port() is asked for each request, so a server that
    // moves to another port is still matched.
    if (url.port(80) != credential->port()) return std::nullopt;
    return credential->secret;
}

// Aborting first lets each reply end as it would when closed, and the manager's thread then
// releases what it holds for them before it is joined.
void closeManager(QNetworkAccessManager* nam) {
    if (!nam) return;
    for (QNetworkReply* reply : nam->findChildren<QNetworkReply*>()) {
        if (!reply->isFinished()) reply->abort();
    }
    delete nam;
}

std::vector<QPointer<QNetworkAccessManager>>& managersOfTheApplication() {
    static std::vector<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

// Another thread's manager ends with that thread.
struct ThreadManager {
    QPointer<QNetworkAccessManager> nam;
    ~ThreadManager() { closeManager(nam.data()); }
};

QNetworkAccessManager& manager() {
    // One per thread for the whole run: its connections are reused across clients.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        // A QPointer, so that a manager deleted by closeManager() reads as null here instead of
        // dangling.
        static QPointer<QNetworkAccessManager> nam;
        if (!nam) {
            nam = new QNetworkAccessManager;
            closeWithApplication(nam);
        }
        return *nam;
    }
    static thread_local ThreadManager slot;
    if (!slot.nam) slot.nam = new QNetworkAccessManager;
    return *slot.nam;
}

// The awaiting coroutine can be resumed from inside one of the reply's own signals, so the reply
// must not be deleted on the spot. Disconnecting first keeps the handlers in transmit(), which
// refer to its locals, from running after those locals are gone.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        reply->disconnect();
        reply->deleteLater();
    }
};

// `*refused` says why a JSON reply past the bounds was not decoded.
std::optional<QJsonValue> decodeBody(const QByteArray& raw, const QString& contentType, QString* refused) {
    if (raw.isEmpty()) return std::nullopt;
    if (contentType.contains(QLatin1String("json"), Qt::CaseInsensitive)) {
        // Wrapped so that a bare text or number decodes too; the wrapping list is one more level.
        QJsonParseError err{};
        const QJsonDocument doc =
            parseBoundedJson("[" + raw + "]", &err, {.maxDepth = corewire::kJsonMaxDepth + 1});
        // The size check rejects text that is valid only because of the wrapping: "ok" in quotes
        // becomes a list of one and decodes, while 1,2 becomes a list of two and is kept as text.
        if (err.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1) {
            return doc.array().at(0);
        }
        // Only a reply past the bounds is refused; other malformed JSON falls through and is
        // returned as text.
        if (err.error == QJsonParseError::DeepNesting || err.error == QJsonParseError::DocumentTooLarge) {
            *refused = err.errorString();
            return std::nullopt;
        }
    }
    return QJsonValue(QString::fromUtf8(raw));
}

// Maps Qt's error to a kind. Qt reports one time-out error for both phases, so `sent` decides
// which it was: before the request went out it is a connection time-out, afterwards a receive
// time-out.
HttpErrorKind kindOf(QNetworkReply::NetworkError error, bool sent) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
            return HttpErrorKind::ConnectionError;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return sent ? HttpErrorKind::ReceiveTimeout : HttpErrorKind::ConnectionTimeout;
        case QNetworkReply::SslHandshakeFailedError:
            return HttpErrorKind::BadCertificate;
        case QNetworkReply::OperationCanceledError:
            return HttpErrorKind::Cancel;
        default:
            return HttpErrorKind::Unknown;
    }
}

HttpError closedClientError(const HttpRequest& request) {
    return HttpError(HttpErrorKind::Cancel, request, QString::fromUtf8("The client was closed"));
}

}  // namespace

void closeWithApplication(QNetworkAccessManager* manager) {
    std::vector<QPointer<QNetworkAccessManager>>& managers = managersOfTheApplication();
    // One post routine serves the whole list, so it is registered only when the list is empty. It
    // takes the list out before closing the managers, because aborting replies resumes callers
    // that could add to it.
    if (managers.empty()) {
        qAddPostRoutine([] {
            for (const QPointer<QNetworkAccessManager>& m : std::exchange(managersOfTheApplication(), {})) closeManager(m.data());
        });
    }
    managers.emplace_back(manager);
}

// The replies are held weakly: transmit() owns each one and takes it off the list when its wait
// ends.
struct HttpClient::InFlight {
    bool closed = false;
    std::vector<QPointer<QNetworkReply>> replies;
};

HttpClient::HttpClient(Options options) : _options(std::move(options)), _inFlight(std::make_shared<InFlight>()) {
    // Options may carry an empty rule, and calling an empty std::function throws
    // std::bad_function_call.
    if (!_options.acceptStatus) _options.acceptStatus = isSuccessStatus;
}

HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
    // Set before the aborts, since the resumed callers test it. During destruction _alive has not
    // expired yet at this point, so the flag alone tells them that the client is closing.
    _inFlight->closed = true;
    // Each abort resumes its caller, which takes its reply off the list: walk a copy.
    const std::vector<QPointer<QNetworkReply>> replies = _inFlight->replies;
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply && !reply->isFinished()) reply->abort();
    }
}

bool HttpClient::isClosed() const { return _inFlight->closed; }

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
    _interceptors.push_back(std::move(interceptor));
}

void HttpClient::setLocalServerCredential(std::optional<LocalServerCredential> credential) {
    localServerCredential() = std::move(credential);
}

// Runs the interceptors before and after one exchange. After an await the client may no longer
// exist, so the steps between awaits rely on the local copies and call gone() before using `this`
// again.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    request.baseUrl = _options.baseUrl;
    // The copy keeps the interceptors alive for this call and fixes their order; one added
    // meanwhile takes part from the next send().
    const auto chain = _interceptors;
    const std::weak_ptr<const void> alive = _alive;
    const std::shared_ptr<const InFlight> inFlight = _inFlight;
    const auto gone = [&alive, &inFlight] { return alive.expired() || inFlight->closed; };
    if (gone()) throw closedClientError(request);
    for (const auto& interceptor : chain) {
        co_await interceptor->onRequest(request);
        if (gone()) throw closedClientError(request);
    }

    // Kept outside the handler because co_await is not allowed inside a catch block. Only
    // HttpError is taken up here; other exceptions go straight to the caller, past the
    // interceptors.
    std::optional<HttpError> failure;
    try {
        co_return co_await transmit(request);
    } catch (const HttpError& e) {
        failure = e;
    }
    // The first interceptor to return a response ends the loop. One that throws an HttpError
    // replaces the failure for the next: if the first throws and the second returns, the caller
    // gets the second's response.
    for (const auto& interceptor : chain) {
        if (gone()) throw closedClientError(failure->request());
        try {
            co_return co_await interceptor->onError(*failure, *this);
        } catch (const HttpError& e) {
            failure = e;
        }
    }
    throw *failure;
}

// Performs one exchange without interceptors. It takes the request by value, so the copy in the
// coroutine's frame stays valid for the signal handlers and for the errors thrown after the wait.
QCoro::Task<HttpResponse> HttpClient::transmit(HttpRequest request) {
    const QUrl url = request.url();
    const QString scheme = url.scheme();
    // A relative path with an empty base URL ends here too, as its scheme is empty.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw HttpError(HttpErrorKind::Unknown, request, QString::fromUtf8("Unsupported scheme '%1'").arg(scheme));
    }
    if (!url.isValid() || url.host().isEmpty()) {
        throw HttpError(HttpErrorKind::Unknown, request, QString::fromUtf8("Invalid URL"));
    }

    QNetworkRequest nr(url);
    QByteArray body;
    if (request.jsonBody) {
        const QJsonValue& v = *request.jsonBody;
        // QJsonDocument holds only an object or a list, so a bare value is wrapped and the
        // brackets are cut off again: 5 becomes [5], then 5], then 5.
        body = v.isObject()  ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
               : v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        nr.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    } else if (!request.rawBody.isEmpty()) {
        body = request.rawBody;
        if (!request.contentType.isEmpty()) nr.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    }
    // Applied after the content type above, so a Content-Type among the request's own headers
    // replaces it.
    for (const auto& [name, value] : request.headers) nr.setRawHeader(name, value);
    const std::optional<QByteArray> ownerSecret = localServerSecretFor(request, url);
    if (ownerSecret) nr.setRawHeader("Authorization", "Bearer " + *ownerSecret);
    // Credentials never follow a redirect to another host.
    if (request.carriesCredentials || request.header("Authorization") || ownerSecret) {
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }

    const auto connectTimeout = request.connectTimeout ? request.connectTimeout : _options.connectTimeout;
    const auto receiveTimeout = request.receiveTimeout ? request.receiveTimeout : _options.receiveTimeout;

    if (_inFlight->closed) throw closedClientError(request);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager().sendCustomRequest(nr, request.method, body));
    bool sent = false;
    std::optional<HttpErrorKind> timedOut;
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    QNetworkReply* r = reply.get();
    QObject::connect(&connectTimer, &QTimer::timeout, r, [&, r] {
        // Recorded before abort(), which finishes the reply as cancelled and may resume the wait
        // below at once; the flag is what tells a time-out from a cancellation.
        timedOut = HttpErrorKind::ConnectionTimeout;
        r->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, r, [&, r] {
        timedOut = HttpErrorKind::ReceiveTimeout;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::requestSent, r, [&] {
        sent = true;
        connectTimer.stop();
        if (receiveTimeout) receiveTimer.start(*receiveTimeout);
    });
    bool tooLarge = false;
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [&, r](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received count is checked as well.
        // With a limit of 1000, a declared length of 5000 aborts at the first progress report.
        if (request.maxBodyBytes && (received > *request.maxBodyBytes || total > *request.maxBodyBytes)) {
            tooLarge = true;
            r->abort();
            return;
        }
        // Progress restarts the timer, so the limit bounds the silence between two reports and not
        // the whole download.
        if (receiveTimeout && receiveTimer.isActive()) receiveTimer.start(*receiveTimeout);
    });
    if (connectTimeout) {
        connectTimer.start(*connectTimeout);
    } else if (receiveTimeout) {
        // Without a connect limit the receive limit starts once the request is out.
    }

    // The client may be gone once the reply is in: nothing of it is read after the wait.
    const HttpStatusRule accept = request.acceptStatus ? request.acceptStatus : _options.acceptStatus;
    const std::shared_ptr<InFlight> inFlight = _inFlight;
    // Listed before the wait so that close() can find and abort this reply.
    inFlight->replies.emplace_back(r);
    co_await r;
    std::erase_if(inFlight->replies, [r](const QPointer<QNetworkReply>& p) { return !p || p.data() == r; });
    connectTimer.stop();
    receiveTimer.stop();

    // Tested before the status, because a reply cut off for its size may already have a valid one.
    if (tooLarge) {
        const QString cause = QString::fromUtf8("Reply larger than %1 bytes").arg(*request.maxBodyBytes);
        throw HttpError(HttpErrorKind::BadResponse, std::move(request), cause);
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status alone is not enough: when the receive limit strikes in the middle of the body, the
    // status is known but the body is incomplete.
    if (!timedOut && status.isValid()) {
        HttpResponse response;
        response.statusCode = status.toInt();
        const QVariant reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
        if (reason.isValid() && !reason.toString().isEmpty()) response.statusMessage = reason.toString();
        for (const auto& [name, value] : r->rawHeaderPairs()) {
            // Lower-cased because HttpResponse::header() looks names up that way.
            response.headers[QString::fromLatin1(name).toLower()].append(QString::fromUtf8(value));
        }
        response.rawBody = r->readAll();
        QString refused;
        response.body =
            decodeBody(response.rawBody, response.header(QString::fromUtf8("content-type")).value_or(QString()), &refused);
        if (!refused.isEmpty()) {
            throw HttpError(HttpErrorKind::BadResponse, std::move(request), QString::fromUtf8("Reply refused: ") + refused);
        }
        response.request = request;
        if (!accept(response.statusCode)) {
            // Built before the throw, whose arguments move the response away.
            const QString cause = QString::fromUtf8("status %1").arg(response.statusCode);
            throw HttpError(HttpErrorKind::BadResponse, std::move(request), cause, std::move(response));
        }
        co_return response;
    }

    if (timedOut) {
        // A receive time-out never counts as unsent, since the server may already have acted on
        // the request.
        const bool beforeSending = *timedOut == HttpErrorKind::ConnectionTimeout && !sent;
        const QString cause = *timedOut == HttpErrorKind::ConnectionTimeout ? QString::fromUtf8("Connection timed out")
                                                                             : QString::fromUtf8("Receive timed out");
        throw HttpError(*timedOut, std::move(request), cause, std::nullopt, beforeSending);
    }
    const auto error = r->error();
    // Only these errors prove that no connection was made. A closed connection, for instance, can
    // follow a request the server has already received.
    const bool notSent = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError;
    throw HttpError(kindOf(error, sent), std::move(request), r->errorString(), std::nullopt, notSent);
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QList<QPair<QString, QString>> query) {
    HttpRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    co_return co_await send(std::move(request));
}

namespace {

HttpRequest withBody(QByteArray method, QString path, std::optional<QJsonValue> body) {
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.jsonBody = std::move(body);
    return request;
}

}  // namespace

QCoro::Task<HttpResponse> HttpClient::post(QString path, std::optional<QJsonValue> body) {
    co_return co_await send(withBody("POST", std::move(path), std::move(body)));
}

QCoro::Task<HttpResponse> HttpClient::put(QString path, std::optional<QJsonValue> body) {
    co_return co_await send(withBody("PUT", std::move(path), std::move(body)));
}

QCoro::Task<HttpResponse> HttpClient::del(QString path) {
    co_return co_await send(withBody("DELETE", std::move(path), std::nullopt));
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    if (!a.isValid() || !b.isValid()) return false;
    const auto defaultPort = [](const QUrl& u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}
