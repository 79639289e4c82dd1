#pragma once

// The facade through which screens, providers and repositories reach the catalogue in either
// mode: native (the core runs in-process; operations call FfiService or the core's local
// server) or HTTP (a core server at the base URL, through the main client). This file holds
// the frame: modes, base addresses, the local server's port and health, and the local client.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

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

    // Without `baseUrl`, defaultBaseUrl(). The mode is fixed for the instance's life.
    explicit ApiService(TokenSource tokenSource, std::optional<QString> baseUrl = std::nullopt, bool useFfi = false);
    ~ApiService();
    Q_DISABLE_COPY_MOVE(ApiService)

    // Native mode when start-up initialised the core, with base URL "ffi://local"; otherwise
    // HTTP mode at defaultBaseUrl().
    static std::unique_ptr<ApiService> forCurrentMode(TokenSource tokenSource);

    bool useFfi() const { return _useFfi; }
    HttpClient& mainClient() { return *_client; }
    QString baseUrl() const;
    void setBaseUrl(QString url);
    // Points the main client at http://localhost:<port>; httpPort() stays as it is.
    void updatePort(int port);

    static QString defaultBaseUrl();
    static QString hubUrl();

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

    // Books, copies, tags, search and lookup (api_service_books.cpp).

    // Collections, tags, authors and covers (api_service_collections.cpp).

    // Contacts, loans, borrow requests and sales (api_service_loans.cpp).

    // Configuration, profile, login, user status, reset, backup import/export and the
    // leaderboard (api_service_account.cpp).

private:
    // Private helpers of the books and collections families.

    // Private helpers of the loans and account families.

    friend struct ApiServiceTestPeer;
    friend class LocalClientRetry;

    // A new client for the local server, after making sure that it runs: no token, 5 s
    // time-outs, restart-and-retry on connection failures.
    QCoro::Task<std::unique_ptr<HttpClient>> _getLocalClient();

    static QDateTime now();

    std::unique_ptr<HttpClient> _client;
    bool _useFfi;

    static inline PortSettings _ports{};
    static inline int _httpPort = 8000;
    static inline bool _serverHealthy = false;
    static inline std::optional<QDateTime> _serverHealthyAt;
    static inline bool _portHeldByForeignApp = false;
    static inline Clock _clock;
};
