// The managed local client: restart the core's server and repeat a request that could not
// reach it.

#include <QDebug>
#include <qcoro/qcorotimer.h>

#include "api_request_parts.h"
#include "api_service.h"
#include "platform/http_client.h"
#include "utils/errors.h"

namespace {

using api_parts::loopback;

// Key in a request's extra map under which the number of repeats so far travels with the request.
// The interceptor object itself keeps no count, so separate requests cannot use up each other's
// tries.
const QString kRetries = QString::fromUtf8("retries");


}  // namespace

// Handles connection failures and connection timeouts only; other errors go straight back to the
// caller. Each repeat is a nested send on the same client with the count raised by one, so the
// attempts run 0, 1, 2, and a failure that arrives with count 3 ends the chain.
class LocalClientRetry final : public HttpInterceptor {
public:
    QCoro::Task<HttpResponse> onError(HttpError error, HttpClient& client) override {
        if (error.kind() != HttpErrorKind::ConnectionError && error.kind() != HttpErrorKind::ConnectionTimeout) {
            throw error;
        }
        ApiService::markServerUnhealthy();
        // A first failure has no such key, and the missing value reads as 0.
        const int n = error.request().extra.value(kRetries).toInt();
        // The restart is tried once per request, on its first failure. It comes before the POST
        // and PATCH check, so even a request that will not be repeated leaves a restarted server
        // for the next one.
        if (n == 0) {
            qInfo().noquote() << QString::fromUtf8("🔄 Connection failed, attempting server restart...");
            if (co_await ApiService::ensureServerRunning()) {
                qInfo().noquote() << QString::fromUtf8("✅ Server restarted, retrying request...");
                // The port is read again after the restart and given to the client, because the
                // repeat goes through this same client. If the restart fails, the old address
                // stays and the repeat is still made.
                client.setBaseUrl(loopback(ApiService::httpPort()));
            }
        }
        if (n >= 3) {
            qWarning().noquote() << QString::fromUtf8("❌ Local server connection failed after 3 retries.");
            throw error;
        }
        // A request that may have reached the server is not sent twice unless repeating it is
        // harmless: a second POST could create a second record.
        const QByteArray method = error.request().method.toUpper();
        // Other methods, such as GET, PUT and DELETE, pass this test and are repeated even when
        // the first try may have arrived. A POST passes only if the error is certain that nothing
        // was sent.
        if ((method == "POST" || method == "PATCH") && !error.surelyNotSent()) {
            qWarning().noquote() << QString::fromUtf8("⚠️ Local server connection lost after sending ") +
                                        QString::fromLatin1(method) + QLatin1Char(' ') + error.request().path +
                                        QString::fromUtf8("; not repeating it.");
            throw error;
        }
        qWarning().noquote() << QString::fromUtf8("⚠️ Local server connection error, retrying in 500ms... (Attempt %1/3)").arg(n + 1);
        co_await QCoro::sleepFor(ApiService::portSettings().retryDelay);

        // The count goes onto a copy; the caught error keeps its own request as it was.
        HttpRequest again = error.request();
        again.extra.insert(kRetries, n + 1);
        std::optional<HttpError> repeatedError;
        std::optional<QString> otherFailure;
        try {
            co_return co_await client.send(again);
        } catch (const HttpError& e) {
            repeatedError = e;
        } catch (...) {
            otherFailure = errorText(std::current_exception());
        }
        qWarning().noquote() << QString::fromUtf8("❌ Retry failed: ") +
                                    (repeatedError ? QString::fromStdString(repeatedError->what()) : *otherFailure);
        // The newest HTTP error wins. If the repeat failed with something else, that text is only
        // logged and the first connection error is thrown, so this path still ends in an
        // HttpError.
        throw repeatedError ? *repeatedError : error;
    }
};

// Builds a client without the retry interceptor, so a failure reaches the caller at once. The
// single timeout argument fills both timeout options.
std::unique_ptr<HttpClient> ApiService::_plainLocalClient(bool byName, std::optional<std::chrono::milliseconds> timeouts) {
    const QString base = byName ? QString::fromUtf8("http://localhost:%1").arg(_httpPort) : loopback(_httpPort);
    return std::make_unique<HttpClient>(HttpClient::Options{base, timeouts, timeouts});
}

// Awaits here instead of returning the inner task, because the client belongs to this coroutine's
// frame and has to outlive the send.
QCoro::Task<HttpResponse> ApiService::_sendPlainLocal(HttpRequest request, bool byName) {
    auto client = _plainLocalClient(byName);
    co_return co_await client->send(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::sendToLocalServer(HttpRequest request, bool byName) {
    co_return co_await _sendPlainLocal(std::move(request), byName);
}

// Unlike sendToLocalServer, this first makes sure the server is running and sends through a client
// that repeats on connection errors.
QCoro::Task<HttpResponse> ApiService::sendToManagedLocalServer(HttpRequest request) {
    std::unique_ptr<HttpClient> client = co_await _getLocalClient();
    co_return co_await client->send(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::sendToCore(HttpRequest request) { co_return co_await _client->send(std::move(request)); }

// Hands out a client even when the server could not be started: the request then fails by itself,
// and the interceptor gets one more chance to restart. The port is read after the check, not
// before it.
QCoro::Task<std::unique_ptr<HttpClient>> ApiService::_getLocalClient() {
    if (!co_await ensureServerRunning()) {
        qWarning().noquote() << QString::fromUtf8("⚠️ Local server not available after restart attempt, trying anyway");
    }
    auto client = std::make_unique<HttpClient>(
        HttpClient::Options{loopback(_httpPort), std::chrono::seconds(5), std::chrono::seconds(5)});
    client->addInterceptor(std::make_shared<LocalClientRetry>());
    co_return client;
}
