#pragma once

// The loading state of one open peer catalogue, without a screen: it fills the catalogue from
// the core's stored copy, the directory snapshot, the peer itself (at its address or on the
// local network) and the relay, in that order, and keeps it up to date by manual sync, delta
// sync and the core's change events. A view reads state() after each changed() and calls the
// public operations; closing the view calls close() (or destroys the engine), after which no
// awaited step changes anything.
//
// Every time rule runs on the injected clock and ticker, so tests drive the 5 s relay polling
// and its 60 s / 180 s deadlines without waiting.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "backends/peer_catalogue_backend.h"
#include "models/book.h"
#include "services/sync_service.h"

class Backends;
class HubDirectoryBackend;
class PeerSyncBackend;
class PeersBackend;
class RelayBackend;
class PreferencesStore;
class ThemeProvider;

// What the engine reaches: the peer's record, the probe and the sync, the relay, the directory hub
// and the catalogues themselves.
struct PeerCatalogueRoads {
    PeersBackend& peers;
    PeerSyncBackend& sync;
    RelayBackend& relay;
    HubDirectoryBackend& hub;
    PeerCatalogueBackend& catalogues;

    static PeerCatalogueRoads of(Backends& backends);
};

// What the route hands over (the view's inputs).
struct PeerCatalogueInputs {
    // The core's id of the peer; below 1 the peer has no stored record.
    int peerId = 0;
    QString peerName;
    // "http://host:port", or "relay://…" for a peer reached only through the relay.
    QString peerUrl;
    bool hasRelayCredentials = false;
    // The peer's directory node id (its library UUID).
    std::optional<QString> nodeId;
    std::optional<QString> caption;
    std::optional<QString> initialSearch;
};

// A library seen on the local network. Its name and id are only what it announces.
struct LanSighting {
    QString name;
    QString host;
    int port = 0;
    std::optional<QString> libraryId;
};

struct PeerCatalogueState {
    QList<Book> books;
    // `books`, narrowed by the active search.
    QList<Book> filteredBooks;
    bool isLoading = true;
    bool isOnline = true;
    bool isRefreshing = false;
    bool isSyncing = false;
    bool isRelayLoading = false;
    bool relaySynced = false;
    int relayLoadedCount = 0;
    int64_t relayTotalBooks = 0;
    bool isHubSnapshot = false;
    std::optional<QString> hubCatalogError;
    // ISO 8601 local time of the shown data.
    std::optional<QString> lastSynced;
    int currentPage = 0;
    int64_t totalBooks = 0;
    bool hasMore = false;
    bool isLoadingMore = false;
    bool isFullSnapshot = false;
    std::optional<QString> lanUrl;
    std::optional<QString> libraryUuid;
    // `lanUrl` was confirmed by the candidate's own configuration.
    bool lanValidated = false;
    std::optional<int64_t> pendingDeltaCursor;
    bool isSearching = false;
    QString searchText;
    // Counts the loads (a new list of books), and every change of `filteredBooks` (loads and
    // searches), so a view can tell them apart without comparing the lists.
    int loadRevision = 0;
    int shownRevision = 0;
};

// A repeating timer; it stops when destroyed.
class PeerCatalogueTicker {
public:
    virtual ~PeerCatalogueTicker() = default;
};

class PeerCatalogueEngine final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollPeriod{5};
    static constexpr std::chrono::seconds kManualPollDeadline{180};
    static constexpr std::chrono::seconds kAutomaticPollDeadline{60};
    static constexpr int kRelayPageAttempts = 3;
    static constexpr int kProbeTimeoutMs = 2000;
    // A live page that keeps failing: this many tries, each after a longer pause, then paging
    // stops until the next sync.
    static constexpr int kLivePageAttempts = 3;
    static constexpr std::chrono::milliseconds kLivePageBackoff{500};

    struct Dependencies {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        // Calls `onTick` every `period` until the handle is dropped.
        std::function<std::unique_ptr<PeerCatalogueTicker>(std::chrono::milliseconds period, std::function<void()> onTick)>
            startTicker;
        // Waits before a live page is tried again.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> pause;
        std::function<bool()> offlineCachingEnabled = [] { return false; };
        std::function<QList<LanSighting>()> lanPeers = [] { return QList<LanSighting>(); };
        std::function<QCoro::Task<QList<SyncService::ConnectionKind>>()> connections = &SyncService::currentConnections;
        // Where the relay catalogue hashes are kept; the application's store when none.
        PreferencesStore* preferences = nullptr;
    };

    // The application's: real time and timers, the offline-caching switch of `theme` (off
    // without one), the application's preferences. No local-network table exists yet, so no
    // library is seen there.
    static Dependencies applicationDependencies(const ThemeProvider* theme);

    PeerCatalogueEngine(PeerCatalogueRoads roads, PeerCatalogueInputs inputs, Dependencies deps,
                        QObject* parent = nullptr);
    ~PeerCatalogueEngine() override;

    const PeerCatalogueInputs& inputs() const { return _in; }
    const PeerCatalogueState& state() const { return _s; }
    // `lanUrl` when set, else the stored address: where live requests go.
    QString effectiveUrl() const;
    // The library UUID learned at run time, else the given node id.
    std::optional<QString> effectiveNodeId() const;

    // Starts the opening sequence and the change events (not awaited).
    void start();
    // The view is gone: nothing changes any more, polling and events stop.
    void close();
    bool closed() const { return _closed; }
    // Tasks started and not yet ended (tests wait for 0).
    int runningTasks() const { return *_running; }

    // The search of the displayed list: title, or author, case-insensitively.
    void setSearch(bool searching, const QString& text);
    static bool matchesSearch(const Book& book, const QString& query);

    // The opening sequence; also the offline view's retry.
    QCoro::Task<> loadCachedBooksFirst();
    // The next live page, when there is one and the peer is online.
    QCoro::Task<> loadMoreBooks();
    QCoro::Task<> loadAllRemainingBooks();
    // The sync button (with feedback) and the delta fallback (without).
    QCoro::Task<> syncBooks(bool showFeedback = true);
    QCoro::Task<> deltaSyncThenReload(int peerId, bool fallbackOnFailure = true);
    QCoro::Task<> tryRelaySync(bool isManualSync = false);

    // The preferences key of a peer's catalogue hash.
    static QString catalogHashKey(int peerId);

signals:
    // One state change happened; read state().
    void changed();
    // A message for the user: a translation key, whether it reports an error, and a detail
    // (the error text) to append, when there is one.
    void notice(const QString& key, bool isError, const QString& detail);

private:
    struct Page {
        QList<Book> books;
        int64_t total = 0;
        bool hasMore = false;
        // Already in the core's copy of the peer.
        bool kept = false;
    };

    bool gone() const { return _closed; }
    void commit();
    // The state changes the steps end with, each told at once.
    void showFirstPage(Page first);
    void showWhole(QList<Book> books);
    void showStored(PeerCatalogue stored);
    enum class Loading { First, Refresh, All };
    void endLoading(Loading which);
    void setSyncing(bool syncing);
    void setLoadingMore(bool loading);
    // `synced`: the relay brought the catalogue (a relay that ends without it leaves that as it was).
    void setRelayLoading(bool loading, bool synced = false);
    // The core's copy of the peer; nothing when it cannot be read (`failureLog` and why are
    // logged) or the engine is gone.
    QCoro::Task<std::optional<PeerCatalogue>> readStoredCopy(QString failureLog);
    void applyBooks(QList<Book> books, bool isLoad = true);
    QString nowText() const;
    bool offlineCaching() const;
    PreferencesStore& preferences() const;
    // `task`, counted in runningTasks() until it ends.
    QCoro::Task<> counted(QCoro::Task<> task);
    void run(QCoro::Task<> task);
    void writeCache(QList<Book> books, bool isFullSnapshot, QString failurePrefix);
    static bool usableNodeId(const std::optional<QString>& id);

    // ---- The steps, each ending with what it found (see peer_catalogue_steps.h for the
    // decisions between them).
    // The local network: a candidate address for a relay-only peer, confirmed by its own
    // configuration before anything is read from it.
    void tryResolveLanUrl();
    QCoro::Task<bool> validateLanCandidate();
    void discardLanCandidate();
    void persistLanUpgrade();
    // Where the peer was tried and whether it answered there.
    struct Reach {
        QString url;
        bool online = false;
        // A local-network candidate was confirmed on the way.
        bool lanConfirmed = false;
    };
    // Whether the peer answers at `url` over a local connection (never at a relay address).
    QCoro::Task<bool> peerAnswers(QString url);
    QCoro::Task<Reach> reachPeer();
    // The peer's library UUID asked of an address known to be its own; none when not learned.
    QCoro::Task<std::optional<QString>> backfillLibraryUuid();

    // The opening: whether the offline copy was shown; the node id to ask the directory with;
    // whether the live read of the peer worked.
    QCoro::Task<bool> showOfflineCopy();
    QCoro::Task<std::optional<QString>> resolveNodeId();
    QCoro::Task<bool> readLiveOpening(QString url, bool cacheShown);

    QCoro::Task<> fullBackgroundRefresh();
    QCoro::Task<Page> livePage(QString url, int page);
    // False when the page failed.
    QCoro::Task<bool> loadNextPage();
    QCoro::Task<> syncLive(bool showFeedback);
    QCoro::Task<> syncOffline(bool showFeedback);

    // The snapshot when nothing is shown, else the merge into what is.
    QCoro::Task<> directoryLookup();
    QCoro::Task<> loadHubCatalog();
    QCoro::Task<> refreshFromHubCatalog();

    // The relay.
    void startAdaptivePolling(bool isManualSync);
    QCoro::Task<> pollTick();
    QCoro::Task<> fetchRelayPages(PeerManifest manifest);
    // One page, tried a few times; none once it keeps failing (or the engine is gone).
    QCoro::Task<std::optional<PeerPage>> relayPage(int peerId, std::optional<int64_t> cursor);
    void showRelayPreview(const QList<Book>& preview);
    void showRelayCollected(const QList<Book>& collected, bool complete);
    // Whether the collected books were stored as the peer's copy.
    QCoro::Task<bool> keepRelayCopy(int peerId, QList<Book> collected, bool full);
    QCoro::Task<> persistPendingDeltaCursor(int peerId);
    void adoptRelayUuid(const QString& uuid, const char* prefix);
    QCoro::Task<> persistRelayUuid(int peerId, QString uuid);

    void subscribeCatalogChanges();
    void onCatalogChange(const PeerCatalogueChange& change);

    PeersBackend& _peers;
    PeerSyncBackend& _sync;
    RelayBackend& _relay;
    HubDirectoryBackend& _hub;
    PeerCatalogueBackend& _catalogues;
    const PeerCatalogueInputs _in;
    Dependencies _deps;
    PeerCatalogueState _s;
    bool _closed = false;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
    std::unique_ptr<PeerCatalogueTicker> _pollingTimer;
    bool _pollInFlight = false;
    int _pollTicks = 0;
    bool _pollManual = false;
    QDateTime _pollDeadline;
    std::unique_ptr<PeerCatalogueChangeSubscription> _catalogSubscription;
};
