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
    // out in native mode, for what the core offers only over HTTP.
    static QCoro::Task<HttpResponse> sendToLocalServer(HttpRequest request);

    // Borrow requests to and from peers (api_service_loans.cpp); contacts, loans and sales are
    // the lending backend's (backends/lending_backend.h).
    // Both accept 409 as an answer.
    QCoro::Task<HttpResponse> offerLoanToPeer(int peerId, std::optional<QString> bookId, std::optional<QString> bookIsbn);
    QCoro::Task<HttpResponse> requestBookByUrl(QString peerUrl, QString isbn, QString title);
    // Whether the lender was notified.
    QCoro::Task<bool> returnBorrowedBook(QString copyId);
    QCoro::Task<HttpResponse> requestBook(int peerId, QString isbn, QString title);

    // Configuration, profile, login, user status, reset, backup import/export and the
    // leaderboard (api_service_account.cpp).
    QCoro::Task<HttpResponse> getLibraryConfig();
    // Native mode keeps "api_keys" in the secure store only, never in the preferences or the log.
    QCoro::Task<HttpResponse> updateProfile(QJsonObject profile);
    QCoro::Task<HttpResponse> setup(QString libraryName);
    QCoro::Task<HttpResponse> getUserStatus();
    // Renames the library; the other stored profile fields stay as they are.
    QCoro::Task<HttpResponse> updateLibraryConfig(QString name);
    QCoro::Task<HttpResponse> updateGamificationConfig(int readingGoalYearly);
    // Never fail: the worst answer is the empty board.
    QCoro::Task<HttpResponse> getLeaderboard();
    QCoro::Task<HttpResponse> refreshLeaderboard();

    // Credentials go to a host other than this machine only over https; otherwise these fail
    // before anything is sent.
    QCoro::Task<HttpResponse> login(QString username, QString password);
    QCoro::Task<HttpResponse> loginMfa(QString username, QString password, QString code);
    QCoro::Task<HttpResponse> getMe();
    QCoro::Task<HttpResponse> setup2Fa();
    QCoro::Task<HttpResponse> verify2Fa(QString secret, QString code);
    // A fresh token for a local session: a fixed prefix and digits from the system's random source.
    static QString makeLocalSessionToken();

    QCoro::Task<HttpResponse> resetApp();
    // Never fails: every failure becomes {"error": code, "detail": redacted text}.
    QCoro::Task<HttpResponse> importBackup(QByteArray bytes);
    static QString redactImportDetail(const QString& text);
    // The reply's rawBody holds the export.
    QCoro::Task<HttpResponse> exportCsv();
    QCoro::Task<HttpResponse> exportData();
    QCoro::Task<HttpResponse> getMcpConfig();

    // Peer connections (api_service_peers.cpp). Native mode: the handshake with the peer, the
    // relay fallback and the peer recorded through the local server; every failure becomes a
    // made-up response with an "error" text. HTTP mode: the directory hub.
    struct PeerIdentity {
        std::optional<QString> libraryUuid, ed25519PublicKey, x25519PublicKey, relayUrl, mailboxId, relayWriteToken;
    };
    QCoro::Task<HttpResponse> connectPeer(QString name, QString url, PeerIdentity identity = {});
    QCoro::Task<HttpResponse> connectLocalPeer(QString name, QString url, PeerIdentity identity = {});
    QCoro::Task<HttpResponse> updatePeerStatus(int peerId, QString status);
    QCoro::Task<HttpResponse> deletePeer(int peerId);
    QCoro::Task<HttpResponse> updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid = std::nullopt);
    QCoro::Task<HttpResponse> updatePeerDisplayName(int peerId, QString displayName);
    QCoro::Task<HttpResponse> deleteRequest(QString requestId);
    QCoro::Task<HttpResponse> deleteOutgoingRequest(QString requestId);
    QCoro::Task<HttpResponse> autoApproveAllPeers();
    QCoro::Task<HttpResponse> searchPeers(QString query);
    // Nothing for a relay-only URL or on any failure.
    static QCoro::Task<std::optional<QString>> fetchPeerLibraryUuid(QString peerUrl);
    // This library's URL on the local network, or nothing.
    static QCoro::Task<std::optional<QString>> _getMyUrl();

    // Peer lists and requests (api_service_peer_lists.cpp), peer catalogues
    // (api_service_peer_catalog.cpp), the relay (api_service_relay.cpp) and the sync with one
    // peer (api_service_peer_sync.cpp). Native mode talks to the local server; HTTP mode to the
    // main client, the hub, or the peer itself for its catalogue.
    QCoro::Task<HttpResponse> getPeers();
    QCoro::Task<HttpResponse> getPendingPeers();
    QCoro::Task<HttpResponse> getIncomingRequests();
    QCoro::Task<HttpResponse> getOutgoingRequests();
    QCoro::Task<HttpResponse> syncOutgoingRequests();
    QCoro::Task<HttpResponse> updateRequestStatus(QString id, QString status);
    QCoro::Task<HttpResponse> getPeerBooksByUrl(QString url);
    QCoro::Task<HttpResponse> getPeerBooksPage(QString url, int page);
    QCoro::Task<HttpResponse> getPeerBooksDelta(QString url);
    QCoro::Task<HttpResponse> getCachedPeerBooks(QString url);
    // Never fails.
    QCoro::Task<> cleanupStalePeerBooksCache();
    QCoro::Task<> cachePeerBooks(int peerId, QList<Book> books, bool isFullSnapshot = false);
    QCoro::Task<HttpResponse> relayLibraryRequest(int peerId, QString type, std::optional<QJsonValue> cursor = std::nullopt,
                                                  std::optional<int> limit = std::nullopt);
    // Nothing for any failure or a reply that is not a 200 map.
    QCoro::Task<std::optional<QJsonObject>> requestPeerPage(int peerId, QJsonValue cursor);
    // Also {"error": "peer_unreachable"} when the relay cannot reach the peer.
    QCoro::Task<std::optional<QJsonObject>> requestPeerManifest(int peerId);
    QCoro::Task<HttpResponse> setupRelay(QString relayUrl);
    QCoro::Task<HttpResponse> disconnectRelay();
    QCoro::Task<HttpResponse> getRelayConfig();
    QCoro::Task<HttpResponse> pollRelayNow();
    // Never fails.
    QCoro::Task<> logRelayStatus();
    QCoro::Task<HttpResponse> syncPeer(QString url, bool skipLan = false);
    QCoro::Task<bool> checkPeerConnectivity(QString url, int timeoutMs = 3000);

    // One peer catalogue as last read, under its URL without "since".
    struct PeerCatalogCacheEntry {
        QString ifNoneMatch;
        QJsonValue body;
        std::optional<QJsonArray> bookList;
        std::optional<qint64> latestCursor;
        PeerCatalogCacheEntry copyWith(std::optional<qint64> cursor, std::optional<QJsonValue> newBody = std::nullopt,
                                       std::optional<QJsonArray> newBookList = std::nullopt) const;
    };
    // A peer that keeps saying "has_more", or whose cursor stands still, gets a full read instead.
    static constexpr int kMaxPeerDeltaRounds = 100;
    // The largest reply body taken from another library.
    static constexpr qint64 kMaxPeerReplyBytes = 64LL * 1024 * 1024;
    QCoro::Task<HttpResponse> _fetchPeerCatalogWithEtag(QString url);
    static QJsonArray _applyBookDeltas(const QJsonArray& bookList, const QJsonArray& ops);
    static std::optional<QJsonArray> _extractBookList(const QJsonValue& body);
    static QString _appendQueryParam(const QString& url, const QString& value);
    static QString _stripSinceParam(const QString& url);
    const QHash<QString, PeerCatalogCacheEntry>& peerCatalogCache() const { return _peerCatalogCache; }

private:
    QCoro::Task<HttpResponse> _fullPeerCatalogRead(HttpClient& client, QString url, QString key,
                                                   std::optional<PeerCatalogCacheEntry> entry);
    QHash<QString, PeerCatalogCacheEntry> _peerCatalogCache;
    static inline int _lastGetPeersLoggedCount = -1;
    static inline int _lastGetPendingPendingLogged = -1;
    static inline int _lastGetPendingTotalLogged = -1;

private:
    // Nothing once the relay took the request; else why it was not delivered. Fails only with
    // an HttpError whose reply is the relay's 404 for an unknown mailbox (the peer's is gone).
    static QCoro::Task<std::optional<QString>> _depositConnectionRequest(HttpClient& localClient, QString mailboxId,
                                                                         QString relayUrl, QString writeToken);

    // Private helpers of the loans and account families.
    // Refuses before sending when credentials would travel in clear to another machine.
    void _checkCredentialTransport(const HttpRequest& request) const;
    // The rename body, with the stored fields of the configuration read through `client`.
    static QCoro::Task<QJsonObject> _libraryConfigBody(HttpClient& client, QString name);

    friend struct ApiServiceTestPeer;
    friend class LocalClientRetry;

    // A client for one request to the local server: no token, no interceptor, no retry
    // (api_service_local_client.cpp, with the two senders below).
    static std::unique_ptr<HttpClient> _plainLocalClient(bool byName = false,
                                                         std::optional<std::chrono::milliseconds> timeouts = std::nullopt);
    // The local server in native mode, the main client in HTTP mode.
    QCoro::Task<HttpResponse> _sendLocalOrMain(struct HttpRequest request);
    static QCoro::Task<HttpResponse> _sendPlainLocal(struct HttpRequest request, bool byName = false);
    // A new client for the local server, after making sure that it runs: no token, 5 s
    // time-outs, restart-and-retry on connection failures.
    QCoro::Task<std::unique_ptr<HttpClient>> _getLocalClient();

    static QDateTime now();

    // After a login: asks the backend's login-free health probe which library it is.
    QCoro::Task<> _learnBackendLibrary();

    std::unique_ptr<HttpClient> _client;
    bool _useFfi;
    std::optional<QString> _movedBackend;

    static inline PortSettings _ports{};
    static inline int _httpPort = 8000;
    static inline bool _serverHealthy = false;
    static inline std::optional<QDateTime> _serverHealthyAt;
    static inline bool _portHeldByForeignApp = false;
    static inline Clock _clock;
};
