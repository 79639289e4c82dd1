#pragma once

// The ways out to the core's HTTP API that the backends (backends/) send through: the main
// client to a core server at the base URL (token, retries, credentials only over https or
// loopback), and the core's local server in this process with its port and health.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <qcoro/qcorotask.h>

class Book;
class HttpClient;

// Ports and waits of the local server; tests swap in ephemeral ports.
struct ApiPortSettings {
    int defaultPort = 8000;     // where the server is asked to listen; the port-conflict reference
    int probeFirst = 8000;      // the port discovery's range, inclusive
    int probeLast = 8010;
    int foreignPort = 8000;     // probed by the port-conflict diagnosis
    std::chrono::milliseconds retryDelay{500};  // between repeats of the local client
};

class ApiService final {
public:
    // Gives the stored login token, anew for every request of the main client.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    using Clock = std::function<QDateTime()>;

    using PortSettings = ApiPortSettings;

    // Without `baseUrl`, defaultBaseUrl().
    explicit ApiService(TokenSource tokenSource, std::optional<QString> baseUrl = std::nullopt);
    ~ApiService();
    Q_DISABLE_COPY_MOVE(ApiService)

    HttpClient& mainClient() { return *_client; }
    QString baseUrl() const;
    void setBaseUrl(QString url);
    // Points the main client at http://localhost:<port>; httpPort() stays as it is.
    void updatePort(int port);

    // HTTP mode: the library the user logged in to at `baseUrl`, by the UUID its health probe
    // names (stored in the preferences). The port discovery accepts no other.
    static void rememberBackendLibrary(const QString& baseUrl, const QString& libraryUuid);
    static std::optional<QString> rememberedBackendLibrary(const QString& baseUrl);
    // Where the port discovery last found the configured library answering instead; the base
    // URL stays as it is until the user chooses that address (setBaseUrl).
    const std::optional<QString>& movedBackend() const { return _movedBackend; }
    void noteMovedBackend(QString address) { _movedBackend = std::move(address); }

    static QString defaultBaseUrl();
    // HUB_URL from .env, else the built-in hub.
    static QString hubUrl();
    static constexpr const char* kShippedHubUrl = "https://hub.shelvio.app";
    static QString builtInHubUrl();
    static void setBuiltInHubUrl(const QString& url);

    static int httpPort() { return _httpPort; }
    // The port the core reported: adopted and marked healthy.
    static void setHttpPort(int port);
    static bool shouldWarnAboutPortConflict();

    // True when the local server answers, restarting it through the core when it does not.
    static QCoro::Task<bool> ensureServerRunning();
    static QCoro::Task<bool> serverAnswersOn(int port);
    static QCoro::Task<> refreshPortConflictDiagnosis();
    static QCoro::Task<bool> probePortHeldByForeignApp();
    static void markServerUnhealthy();

    static const PortSettings& portSettings() { return _ports; }
    // Also resets the port, the health mark and the port-conflict flag to their start values.
    static void setPortSettings(PortSettings settings);
    static void setClock(Clock clock);

    // The core's HTTP API through the main client (token, retries): the HTTP backends' one way
    // out in HTTP mode.
    QCoro::Task<struct HttpResponse> sendToCore(struct HttpRequest request);
    // One request to the core's local server, without token or retries: the HTTP backends' way
    // out in native mode, for what the core offers only over HTTP. `byName`: at localhost rather
    // than the loopback address.
    static QCoro::Task<HttpResponse> sendToLocalServer(HttpRequest request, bool byName = false);
    // The same through a managed local client: the server is started again and the request
    // repeated when it cannot be reached (the catalogue exports, the leaderboard refresh).
    static QCoro::Task<HttpResponse> sendToManagedLocalServer(HttpRequest request);

    // Sends a request that carries credentials (a sign-in, a second factor) through the main
    // client: to a host other than this machine only over https, otherwise it fails before
    // anything is sent (api_service_account.cpp).
    QCoro::Task<HttpResponse> sendCredentials(HttpRequest request);
    // After a sign-in: asks the backend's login-free health probe which library it is.
    QCoro::Task<> learnBackendLibrary();

private:
    // Refuses before sending when credentials would travel in clear to another machine.
    void _checkCredentialTransport(const HttpRequest& request) const;

    friend struct ApiServiceTestPeer;
    friend class LocalClientRetry;

    // A client for one request to the local server: no token, no interceptor, no retry
    // (api_service_local_client.cpp, with the two senders below).
    static std::unique_ptr<HttpClient> _plainLocalClient(bool byName = false,
                                                         std::optional<std::chrono::milliseconds> timeouts = std::nullopt);
    static QCoro::Task<HttpResponse> _sendPlainLocal(struct HttpRequest request, bool byName = false);
    // A new client for the local server, after making sure that it runs: no token, 5 s
    // time-outs, restart-and-retry on connection failures.
    static QCoro::Task<std::unique_ptr<HttpClient>> _getLocalClient();

    static QDateTime now();

    std::unique_ptr<HttpClient> _client;
    std::optional<QString> _movedBackend;

    static inline PortSettings _ports{};
    static inline int _httpPort = 8000;
    static inline bool _serverHealthy = false;
    static inline std::optional<QDateTime> _serverHealthyAt;
    static inline bool _portHeldByForeignApp = false;
    static inline Clock _clock;
};
