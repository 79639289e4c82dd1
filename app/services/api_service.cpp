/*
 * Sets up the API service's HTTP client and keeps track of the local server behind it. The current
 * port, the last health result and its time are shared state: ensureServerRunning relies on them
 * for 30 seconds, then probes the port and, if nothing answers, restarts the server. A restart may
 * end on another port, which leads to a new check of who holds the expected one. The probes use
 * short-lived clients of their own with short timeouts, apart from the main client and its
 * interceptors.
 */
#include "api_request_parts.h"
#include "api_service.h"

#include <QDebug>
#include <QJsonObject>
#include <QUrl>

#include "api_service_retry_interceptor.h"
#include "platform/env_config.h"
#include "platform/preferences_store.h"
#include "core_session.h"
#include "platform/http_client.h"
#include "utils/errors.h"

namespace {

using api_parts::loopback;

constexpr const char* kFallbackBaseUrl = "http://localhost:8001";
// Used when the environment names no hub; a setting, so that tests point it at loopback.
QString& builtInHubUrlSlot() {
    // Created on first use and then shared by the whole process; the setter writes through the
    // returned reference.
    static QString url = QString::fromLatin1(ApiService::kShippedHubUrl);
    return url;
}

std::optional<QString> nonEmptyEnv(const char* key) {
    auto value = env_config::value(QLatin1String(key));
    // A variable that is set but empty counts as missing, so the built-in address applies.
    if (!value || value->isEmpty()) return std::nullopt;
    return value;
}


}  // namespace

ApiService::ApiService(TokenSource tokenSource, std::optional<QString> baseUrl) {
    _client = std::make_unique<HttpClient>(HttpClient::Options{baseUrl.value_or(defaultBaseUrl())});
    _client->addInterceptor(std::make_shared<TokenInterceptor>(std::move(tokenSource)));
    // Takes references to the client and to this service, so the client has to exist before this
    // line.
    _client->addInterceptor(std::make_shared<RetryInterceptor>(*_client, *this));
}

// Defined here, where HttpClient is a complete type, as the deleter of the unique_ptr requires.
ApiService::~ApiService() = default;

QString ApiService::baseUrl() const { return _client->baseUrl(); }

void ApiService::setBaseUrl(QString url) {
    // The login screen sends credentials to this address: only a real web address is taken.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Thrown before anything is changed, so the former address stays in use.
        throw ArgumentError("the base URL must be an http or https address");
    }
    _client->setBaseUrl(std::move(url));
    _movedBackend.reset();
}

void ApiService::updatePort(int port) {
    _client->setBaseUrl(QString::fromUtf8("http://localhost:%1").arg(port));
    qInfo().noquote() << QString::fromUtf8("ApiService updated to use port %1").arg(port);
}

namespace {
const QString kBackendLibraryUrlKey = QStringLiteral("backend_library_url");
const QString kBackendLibraryUuidKey = QStringLiteral("backend_library_uuid");
}  // namespace

void ApiService::rememberBackendLibrary(const QString& baseUrl, const QString& libraryUuid) {
    PreferencesStore& prefs = PreferencesStore::instance();
    prefs.setString(kBackendLibraryUrlKey, baseUrl);
    prefs.setString(kBackendLibraryUuidKey, libraryUuid);
}

// The stored id counts only for the address it was learned from; another origin or an empty id
// gives no answer.
std::optional<QString> ApiService::rememberedBackendLibrary(const QString& baseUrl) {
    const PreferencesStore& prefs = PreferencesStore::instance();
    const std::optional<QString> url = prefs.getString(kBackendLibraryUrlKey);
    const std::optional<QString> uuid = prefs.getString(kBackendLibraryUuidKey);
    if (!url || !uuid || uuid->isEmpty() || !sameOrigin(QUrl(*url), QUrl(baseUrl))) return std::nullopt;
    return uuid;
}

QCoro::Task<> ApiService::learnBackendLibrary() {
    // A client of its own: no token, no port discovery.
    const QString base = _client->baseUrl();
    HttpClient probe({base, std::chrono::seconds(2), std::chrono::seconds(2)});
    const QString healthPath = QString::fromUtf8("/api/health");
    try {
        const HttpResponse health = co_await probe.get(healthPath);
        const std::optional<QString> uuid = healthLibraryUuid(health);
        // Stored under the address read before the wait, so the pair still matches if the base URL
        // changes while the probe runs.
        if (uuid) rememberBackendLibrary(base, *uuid);
    } catch (const HttpError&) {
        // Not known then: the port discovery accepts no other server.
    }
}

QString ApiService::defaultBaseUrl() { return nonEmptyEnv("API_BASE_URL").value_or(QLatin1String(kFallbackBaseUrl)); }

QString ApiService::hubUrl() { return nonEmptyEnv("HUB_URL").value_or(builtInHubUrlSlot()); }

QString ApiService::builtInHubUrl() { return builtInHubUrlSlot(); }

void ApiService::setBuiltInHubUrl(const QString& url) { builtInHubUrlSlot() = url; }

// Records the server as healthy without asking it, so ensureServerRunning answers true for the
// next 30 seconds.
void ApiService::setHttpPort(int port) {
    _httpPort = port;
    _serverHealthy = true;
    _serverHealthyAt = now();
    qInfo().noquote() << QString::fromUtf8("📡 ApiService: HTTP port set to %1").arg(port);
}

bool ApiService::shouldWarnAboutPortConflict() {
    return _httpPort != _ports.defaultPort && _portHeldByForeignApp;
}

void ApiService::markServerUnhealthy() {
    // The time may stay, as the flag is tested first: the next ensureServerRunning probes again.
    _serverHealthy = false;
    qWarning().noquote() << QString::fromUtf8("⚠️ Server marked as unhealthy");
}

// Only status 200 counts as an answer; an exception is logged and becomes false, so callers need
// no handler.
QCoro::Task<bool> ApiService::serverAnswersOn(int port) {
    HttpClient client({loopback(port), std::chrono::seconds(2), std::chrono::seconds(2)});
    std::optional<QString> failure;
    try {
        const HttpResponse response = co_await client.get(QString::fromUtf8("/api/health"));
        co_return response.statusCode == 200;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QString::fromUtf8("⚠️ Server health check failed: ") + *failure;
    co_return false;
}

QCoro::Task<bool> ApiService::ensureServerRunning() {
    // A result 29 seconds old is still used, one of 30 seconds leads to a new probe.
    if (_serverHealthy && _serverHealthyAt && _serverHealthyAt->secsTo(now()) < 30) co_return true;
    if (co_await serverAnswersOn(_httpPort)) {
        _serverHealthy = true;
        _serverHealthyAt = now();
        co_return true;
    }
    _serverHealthy = false;
    qInfo().noquote() << QString::fromUtf8("🔄 Attempting to restart embedded HTTP server...");
    std::optional<QString> failure;
    try {
        const std::optional<uint16_t> port = co_await core_session::startServer(static_cast<uint16_t>(_httpPort));
        if (!port) co_return false;
        const int old = _httpPort;
        _httpPort = *port;
        // The earlier diagnosis belonged to the old port and is renewed only when the port has
        // changed.
        if (*port != old) co_await refreshPortConflictDiagnosis();
        // A reported port is no proof that the server answers, so it is probed before the state
        // becomes healthy.
        const bool answered = co_await serverAnswersOn(*port);
        _serverHealthy = answered;
        _serverHealthyAt = answered ? std::optional<QDateTime>(now()) : std::nullopt;
        if (answered) {
            qInfo().noquote() << QString::fromUtf8("✅ Server restarted successfully on port %1").arg(*port);
        } else {
            qWarning().noquote() << QString::fromUtf8("❌ Server reported port %1 but does not answer on it").arg(*port);
        }
        co_return answered;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QString::fromUtf8("❌ Failed to restart server: ") + *failure;
    co_return false;
}

QCoro::Task<> ApiService::refreshPortConflictDiagnosis() {
    const int reference = _ports.foreignPort;
    // On the default port there is no conflict to report, and no probe is sent.
    if (_httpPort == _ports.defaultPort) {
        _portHeldByForeignApp = false;
        co_return;
    }
    _portHeldByForeignApp = co_await probePortHeldByForeignApp();
    if (_portHeldByForeignApp) {
        qWarning().noquote() << QString::fromUtf8(
                                    "⚠️ Port %1 is held by a foreign application, server bound to %2: peers "
                                    "holding our :%1 URL cannot reach us directly")
                                    .arg(reference)
                                    .arg(_httpPort);
    } else {
        qInfo().noquote()
            << QString::fromUtf8("ℹ️ Port %1 is held by another Shelvio backend, server bound to %2").arg(reference).arg(_httpPort);
    }
}

// The result is inverted: false needs a health reply that is recognised as our own backend.
QCoro::Task<bool> ApiService::probePortHeldByForeignApp() {
    HttpClient client({loopback(_ports.foreignPort), std::chrono::seconds(1), std::chrono::seconds(1)});
    try {
        const HttpResponse response = co_await client.get(QString::fromUtf8("/api/health"));
        co_return !isShelvioHealth(response);
    } catch (...) {
        // Refused, timed out or an error status: not our backend. The caller logs the verdict.
        co_return true;
    }
}

void ApiService::setPortSettings(PortSettings settings) {
    // Results gained with the former ports no longer apply, so everything returns to unknown and
    // the next check probes again.
    _ports = settings;
    _httpPort = settings.defaultPort;
    _serverHealthy = false;
    _serverHealthyAt.reset();
    _portHeldByForeignApp = false;
}

void ApiService::setClock(Clock clock) { _clock = std::move(clock); }

// A clock that has been set replaces the system time, and the 30-second window follows it.
QDateTime ApiService::now() { return _clock ? _clock() : QDateTime::currentDateTime(); }
