#include "api_service_retry_interceptor.h"

#include <QDebug>
#include <QJsonObject>

#include "api_service.h"

namespace {

// Marks the request that discovery sends again, so that its own failure starts no second scan.
const QString kDiscoveryResend = QString::fromUtf8("discovery_resend");

bool isConnectionFailure(const HttpError& error) {
    return error.kind() == HttpErrorKind::ConnectionError || error.kind() == HttpErrorKind::ConnectionTimeout ||
           error.cause().contains(QLatin1String("Connection refused"));
}

// The request went to the main client's own backend.
bool goesToOwnBackend(const HttpRequest& request, const QString& baseUrl) {
    if (!request.isAbsolute()) return true;
    const QUrl target(request.path);
    const QUrl base(baseUrl);
    if (!target.isValid() || !base.isValid() || target.host().isEmpty() || base.host().isEmpty()) return true;
    const auto port = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return target.host().compare(base.host(), Qt::CaseInsensitive) == 0 && port(target) == port(base);
}

}  // namespace

bool isShelvioHealth(const HttpResponse& response) {
    return response.body && response.body->isObject() &&
           response.body->toObject().value(QLatin1String("service")) == QJsonValue(QString::fromUtf8("shelvio"));
}

QCoro::Task<> TokenInterceptor::onRequest(HttpRequest& request) {
    // The token belongs to the backend at the base URL; a full URL elsewhere (hub, peers) gets none.
    if (request.isAbsolute() && !sameOrigin(request.url(), QUrl(request.baseUrl))) co_return;
    // Like a password, the token crosses the network only encrypted.
    const QUrl target = request.url();
    if (target.scheme() != QLatin1String("https") && !isLoopbackHost(target.host())) {
        qWarning().noquote() << QString::fromUtf8("Not sending the login token to %1 without https").arg(target.host());
        co_return;
    }
    const std::optional<QString> token = co_await _tokenSource();
    if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
}

QCoro::Task<HttpResponse> RetryInterceptor::onError(HttpError error, HttpClient&) {
    if (!isConnectionFailure(error) || _isDiscovering || error.request().extra.contains(kDiscoveryResend)) {
        throw error;
    }
    const HttpRequest& failed = error.request();
    if (!goesToOwnBackend(failed, _client.baseUrl())) {
        qWarning().noquote() << QString::fromUtf8("⚠️ Connection failed on ") + failed.path +
                                    QString::fromUtf8(" (external service). Skipping port discovery.");
        throw error;
    }
    // Only a backend on this machine can have moved to another local port; a remote one must
    // not be swapped for whatever local process answers.
    if (!isLoopbackHost(QUrl(_client.baseUrl()).host())) throw error;

    // The client and the service may be destroyed while a probe is out (the application quits).
    const std::weak_ptr<const void> alive = _client.lifetime();
    _isDiscovering = true;
    qWarning().noquote() << QString::fromUtf8("⚠️ Connection failed on ") + failed.url().toString() +
                                QString::fromUtf8(". Initiating Smart Port Discovery... 🕵️");
    const ApiService::PortSettings& ports = ApiService::portSettings();
    for (int port = ports.probeFirst; port <= ports.probeLast; ++port) {
        const QString address = QString::fromUtf8("http://localhost:%1").arg(port);
        qInfo().noquote() << QString::fromUtf8("   → Probing ") + address + QString::fromUtf8("...");
        HttpClient probe({address, std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        bool answers = false;
        QList<QPair<QString, QString>> limitOne;
        limitOne.append(qMakePair(QString::fromUtf8("limit"), QString::fromUtf8("1")));
        try {
            const HttpResponse r = co_await probe.get(QString::fromUtf8("/api/books"), limitOne);
            answers = r.statusCode == 200;
            if (answers) answers = isShelvioHealth(co_await probe.get(QString::fromUtf8("/api/health")));
        } catch (const HttpError&) {
            answers = false;
        }
        if (alive.expired()) {
            _isDiscovering = false;
            throw error;
        }
        if (!answers) continue;

        qInfo().noquote() << QString::fromUtf8("   ✅ FOUND BACKEND AT ") + address + QString::fromUtf8("! Healing connection...");
        _api.updatePort(port);
        HttpRequest again = failed;
        again.baseUrl = address;
        again.extra.clear();
        again.extra.insert(kDiscoveryResend, true);
        _isDiscovering = false;
        try {
            co_return co_await _client.send(again);
        } catch (const HttpError&) {
            _isDiscovering = true;
        }
    }
    qWarning().noquote() << QString::fromUtf8("❌ Smart Port Discovery failed. Backend unreachable on ports %1-%2.")
                                .arg(ports.probeFirst)
                                .arg(ports.probeLast);
    _isDiscovering = false;
    throw error;
}
