#include "api_service_retry_interceptor.h"

#include <QDebug>
#include <QJsonObject>

#include "api_service.h"

namespace {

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

std::optional<QString> healthLibraryUuid(const HttpResponse& response) {
    if (!isShelvioHealth(response)) return std::nullopt;
    const QJsonValue uuid = response.body->toObject().value(QLatin1String("library_uuid"));
    if (!uuid.isString() || uuid.toString().isEmpty()) return std::nullopt;
    return uuid.toString();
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
    if (!isConnectionFailure(error) || _isDiscovering) throw error;
    const HttpRequest& failed = error.request();
    if (!goesToOwnBackend(failed, _client.baseUrl())) {
        qWarning().noquote() << QString::fromUtf8("⚠️ Connection failed on ") + failed.path +
                                    QString::fromUtf8(" (external service). Skipping port discovery.");
        throw error;
    }
    // Only a backend on this machine can have moved to another local port; a remote one must
    // not be swapped for whatever local process answers.
    const QUrl base(_client.baseUrl());
    if (!isLoopbackHost(base.host())) throw error;

    // Any local process answers on these ports, another user's library among them: the search
    // only looks for the library the user logged in to (its UUID, as it named itself then), asks
    // each port only the login-free health probe, and never switches the configured server nor
    // sends it the request, which carries the login, by itself. A match is reported; using it is
    // the user's choice (the server settings of the login screen).
    const std::optional<QString> expected = ApiService::rememberedBackendLibrary(_client.baseUrl());
    qWarning().noquote() << QString::fromUtf8("⚠️ Connection failed on ") + failed.url().toString() +
                                QString::fromUtf8(". Initiating Smart Port Discovery... 🕵️");
    if (!expected) {
        qWarning().noquote() << QString::fromUtf8("❌ Smart Port Discovery skipped: the server at ") + _client.baseUrl() +
                                    QString::fromUtf8(" never named its library, so no other port can be told to be it.");
        throw error;
    }
    // The client and the service may be destroyed while a probe is out (the application quits).
    const std::weak_ptr<const void> alive = _client.lifetime();
    _isDiscovering = true;
    const ApiService::PortSettings& ports = ApiService::portSettings();
    const int configuredPort = base.port(80);
    for (int port = ports.probeFirst; port <= ports.probeLast; ++port) {
        if (port == configuredPort) continue;
        const QString address = QString::fromUtf8("http://localhost:%1").arg(port);
        qInfo().noquote() << QString::fromUtf8("   → Probing ") + address + QString::fromUtf8("...");
        HttpClient probe({address, std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        const QString healthPath = QString::fromUtf8("/api/health");
        std::optional<QString> library;
        try {
            const HttpResponse health = co_await probe.get(healthPath);
            library = healthLibraryUuid(health);
        } catch (const HttpError&) {
            library.reset();
        }
        if (alive.expired()) {
            _isDiscovering = false;
            throw error;
        }
        if (library != expected) continue;

        qWarning().noquote() << QString::fromUtf8("   ✅ FOUND THIS LIBRARY AT ") + address +
                                    QString::fromUtf8("; the configured server stays ") + _client.baseUrl() +
                                    QString::fromUtf8(" until the new address is chosen in the server settings.");
        _api.noteMovedBackend(address);
        _isDiscovering = false;
        throw error;
    }
    qWarning().noquote() << QString::fromUtf8("❌ Smart Port Discovery failed. Backend unreachable on ports %1-%2.")
                                .arg(ports.probeFirst)
                                .arg(ports.probeLast);
    _isDiscovering = false;
    throw error;
}
