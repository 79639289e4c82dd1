/*
 * Loads a peer's catalogue into one shared state, _s, from the stored copy, live pages, the hub
 * directory or the relay. start() runs the opening sequence and listens for catalogue changes,
 * syncBooks() reads again on demand, and a change event leads to a delta sync. The steps write to
 * _s and end in commit(), which tells listeners. They are coroutines that can outlive the engine,
 * so after a wait they check a QPointer and gone() before touching members again.
 */
#include "state/peer_catalogue_engine.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "backends/backends.h"
#include "backends/hub_directory_backend.h"
#include "backends/peer_sync_backend.h"
#include "backends/peers_backend.h"
#include "backends/relay_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "platform/preferences_store.h"
#include "state/peer_catalogue_steps.h"
#include "state/theme_provider.h"
#include "services/mdns_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace pcs = peer_catalogue_steps;

namespace {

class QtPeerCatalogueTicker final : public PeerCatalogueTicker {
public:
    QtPeerCatalogueTicker(std::chrono::milliseconds period, std::function<void()> onTick) : _timer(new QTimer) {
        _timer->setInterval(period);
        QObject::connect(_timer, &QTimer::timeout, _timer, std::move(onTick));
        _timer->start();
    }
    // Dropped from inside its own tick as well: the timer goes once the tick has returned.
    ~QtPeerCatalogueTicker() override {
        _timer->stop();
        // A direct delete would destroy the callback while it may still be running, since the
        // timer's connection owns it.
        _timer->deleteLater();
    }

private:
    QTimer* _timer;
};

// The timer lives in the coroutine's frame and so lasts for the whole wait. Starting it before the
// co_await loses nothing, as its timeout needs the event loop.
QCoro::Task<> waitOnTimer(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await qCoro(&timer, &QTimer::timeout);
}

}  // namespace

PeerCatalogueEngine::Dependencies PeerCatalogueEngine::applicationDependencies(const ThemeProvider* theme) {
    Dependencies deps;
    QPointer<const ThemeProvider> watched(theme);
    deps.offlineCachingEnabled = [watched] { return watched && watched->peerOfflineCachingEnabled(); };
    deps.lanPeers = [] {
        QList<LanSighting> seen;
        for (const DiscoveredPeer& peer : MdnsService::peers()) {
            seen.append(LanSighting{peer.name, peer.host, peer.port, peer.libraryId});
        }
        return seen;
    };
    return deps;
}

PeerCatalogueRoads PeerCatalogueRoads::of(Backends& backends) {
    return PeerCatalogueRoads{backends.peers(), backends.peerSync(), backends.relay(), backends.hubDirectory(), backends.peerCatalogues()};
}

PeerCatalogueEngine::PeerCatalogueEngine(PeerCatalogueRoads roads, PeerCatalogueInputs inputs,
                                         Dependencies deps, QObject* parent)
    : QObject(parent), _peers(roads.peers), _sync(roads.sync), _relay(roads.relay), _hub(roads.hub), _catalogues(roads.catalogues), _in(std::move(inputs)), _deps(std::move(deps)) {
    if (!_deps.now) _deps.now = [] { return QDateTime::currentDateTime(); };
    if (!_deps.startTicker) {
        _deps.startTicker = [](std::chrono::milliseconds period, std::function<void()> onTick) -> std::unique_ptr<PeerCatalogueTicker> {
            return std::make_unique<QtPeerCatalogueTicker>(period, std::move(onTick));
        };
    }
    if (!_deps.pause) _deps.pause = waitOnTimer;
    if (!_deps.connections) _deps.connections = &SyncService::currentConnections;
    if (_in.initialSearch && !_in.initialSearch->isEmpty()) {
        _s.isSearching = true;
        _s.searchText = *_in.initialSearch;
    }
}

PeerCatalogueEngine::~PeerCatalogueEngine() { close(); }

// A local-network address wins as soon as a candidate is set, confirmed or not. Code that reads
// books from it has to have it confirmed first, as reachPeer() and syncBooks() do.
QString PeerCatalogueEngine::effectiveUrl() const { return _s.lanUrl.value_or(_in.peerUrl); }

// An id learned while running goes before the one passed in. The result may still be unusable, so
// callers test it with usableNodeId().
std::optional<QString> PeerCatalogueEngine::effectiveNodeId() const { return _s.libraryUuid ? _s.libraryUuid : _in.nodeId; }

QString PeerCatalogueEngine::catalogHashKey(int peerId) { return QStringLiteral("peer_catalog_hash_") + QString::number(peerId); }

bool PeerCatalogueEngine::usableNodeId(const std::optional<QString>& id) { return pcs::usableNodeId(id); }

void PeerCatalogueEngine::start() {
    // QCoro tasks start eagerly: the opening sequence runs up to its first real wait before the
    // subscription is made.
    run(loadCachedBooksFirst());
    subscribeCatalogChanges();
}

// Coroutines already under way are not cancelled here; they stop at their own checks, and commit()
// stays silent from now on. A second call, as from the destructor, changes nothing more.
void PeerCatalogueEngine::close() {
    _closed = true;
    _pollingTimer.reset();
    _catalogSubscription.reset();
}

// Counts a task in _running until it ends, by return or by exception, and passes the exception on.
// The wrapper shares ownership of the counter, so the last decrement is valid even when the engine
// has been destroyed meanwhile.
QCoro::Task<> PeerCatalogueEngine::counted(QCoro::Task<> task) {
    std::shared_ptr<int> running = _running;
    ++*running;
    // The lambda captures nothing: parameters move into the coroutine frame, while captures would
    // die with the temporary lambda after this statement. The other background lambdas here follow
    // the same rule.
    return [](QCoro::Task<> t, std::shared_ptr<int> counter) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            --*counter;
            throw;
        }
        --*counter;
    }(std::move(task), std::move(running));
}

void PeerCatalogueEngine::run(QCoro::Task<> task) { zone::spawn(counted(std::move(task))); }

// ---- The state changes the steps end with -------------------------------------------------------

void PeerCatalogueEngine::commit() {
    if (!_closed) emit changed();
}

// Replaces the list with page 0 and starts paging afresh. With hasMore false, 40 books are the
// full snapshot; with hasMore true, 50 are not. Callers clear their own loading flags first, so
// that the one commit() shows everything together.
void PeerCatalogueEngine::showFirstPage(Page first) {
    applyBooks(std::move(first.books));
    _s.totalBooks = first.total;
    _s.hasMore = first.hasMore;
    _s.currentPage = 0;
    _s.isFullSnapshot = !first.hasMore;
    _s.isHubSnapshot = false;
    _s.lastSynced = nowText();
    commit();
}

// For a list known to be complete, so the total is its length, taken before the move. currentPage
// is not touched; the paginated caller sets it beforehand.
void PeerCatalogueEngine::showWhole(QList<Book> books) {
    const qsizetype count = books.size();
    applyBooks(std::move(books));
    _s.totalBooks = count;
    _s.hasMore = false;
    _s.isFullSnapshot = true;
    _s.lastSynced = nowText();
    _s.isRefreshing = false;
    _s.isHubSnapshot = false;
    commit();
}

// Keeps the copy's own sync time, since nothing was read from the peer just now. Totals and paging
// stay as they were.
void PeerCatalogueEngine::showStored(PeerCatalogue stored) {
    applyBooks(std::move(stored.books));
    _s.lastSynced = stored.lastSynced;
    commit();
}

// First ends isLoading alone, Refresh ends isRefreshing alone, and any other value, such as All,
// ends both.
void PeerCatalogueEngine::endLoading(Loading which) {
    if (which != Loading::Refresh) _s.isLoading = false;
    if (which != Loading::First) _s.isRefreshing = false;
    commit();
}

void PeerCatalogueEngine::setSyncing(bool syncing) {
    _s.isSyncing = syncing;
    commit();
}

void PeerCatalogueEngine::setLoadingMore(bool loading) {
    _s.isLoadingMore = loading;
    commit();
}

void PeerCatalogueEngine::setRelayLoading(bool loading, bool synced) {
    _s.isRelayLoading = loading;
    if (synced) _s.relaySynced = true;
    commit();
}

// Gives nothing both when the read fails and when the engine has gone during it, so callers repeat
// the self and gone() check before they take an absent copy for a failed read.
QCoro::Task<std::optional<PeerCatalogue>> PeerCatalogueEngine::readStoredCopy(QString failureLog) {
    QPointer<PeerCatalogueEngine> self(this);
    try {
        const QString stored = _in.peerUrl;
        PeerCatalogue copy = co_await _catalogues.getCachedPeerBooks(stored);
        if (!self || gone()) co_return std::nullopt;
        co_return copy;
    } catch (...) {
        if (!self || gone()) co_return std::nullopt;
        pcs::log(failureLog + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

bool PeerCatalogueEngine::matchesSearch(const Book& book, const QString& query) {
    if (query.isEmpty()) return true;
    if (book.title().contains(query, Qt::CaseInsensitive)) return true;
    return book.author() && book.author()->contains(query, Qt::CaseInsensitive);
}

// Sets the list and rebuilds filteredBooks with it, so the two stay in step. loadRevision rises
// for loaded books but not for setSearch(), which hands back the same list to be filtered. The
// caller makes the commit().
void PeerCatalogueEngine::applyBooks(QList<Book> books, bool isLoad) {
    _s.books = std::move(books);
    ++_s.shownRevision;
    if (isLoad) ++_s.loadRevision;
    if (_s.isSearching && !_s.searchText.isEmpty()) {
        QList<Book> shown;
        for (const Book& b : _s.books) {
            if (matchesSearch(b, _s.searchText)) shown.append(b);
        }
        _s.filteredBooks = std::move(shown);
    } else {
        _s.filteredBooks = _s.books;
    }
}

void PeerCatalogueEngine::setSearch(bool searching, const QString& text) {
    _s.isSearching = searching;
    _s.searchText = text;
    applyBooks(_s.books, false);
    commit();
}

QString PeerCatalogueEngine::nowText() const { return _deps.now().toString(Qt::ISODateWithMs); }

bool PeerCatalogueEngine::offlineCaching() const {
    try {
        return _deps.offlineCachingEnabled && _deps.offlineCachingEnabled();
    } catch (...) {
        return false;
    }
}

PreferencesStore& PeerCatalogueEngine::preferences() const {
    return _deps.preferences ? *_deps.preferences : PreferencesStore::instance();
}

// Stores the list in the background, unless caching is off or the peer id is below 1. The caller
// does not learn of a failure: it is logged, or dropped if the prefix is empty.
void PeerCatalogueEngine::writeCache(QList<Book> books, bool isFullSnapshot, QString failurePrefix) {
    if (!offlineCaching() || _in.peerId < 1) return;
    run([](PeerCatalogueBackend& net, int peerId, QList<Book> list, bool full, QString prefix) -> QCoro::Task<> {
        try {
            co_await net.cachePeerBooks(peerId, std::move(list), full);
        } catch (...) {
            if (!prefix.isEmpty()) pcs::log(prefix + errorText(std::current_exception()));
        }
    }(_catalogues, _in.peerId, std::move(books), isFullSnapshot, std::move(failurePrefix)));
}

// ---- The local-network road ---------------------------------------------------------------------

void PeerCatalogueEngine::tryResolveLanUrl() {
    // Sightings matter just for a peer known by a relay address. With no match an earlier
    // candidate stays; with one, even at the same address as before, the confirmation starts over.
    if (!pcs::isRelayAddress(_in.peerUrl)) return;
    const QList<LanSighting> seen = _deps.lanPeers ? _deps.lanPeers() : QList<LanSighting>();
    // The id it announces is taken only once its configuration confirms it.
    if (std::optional<QString> candidate = pcs::lanCandidate(seen, _in)) {
        _s.lanUrl = std::move(candidate);
        _s.lanValidated = false;
    }
}

// Asks the candidate for its identity and sets libraryUuid and lanValidated once that is
// confirmed. False also comes back when the engine has gone, so callers check that before they
// discard the candidate.
QCoro::Task<bool> PeerCatalogueEngine::validateLanCandidate() {
    QPointer<PeerCatalogueEngine> self(this);
    const QString candidate = _s.lanUrl.value_or(QString());
    // What the candidate must match: the UUID known before it spoke, and the signing key stored
    // for the peer.
    const std::optional<QString> expectedUuid = usableNodeId(_in.nodeId) ? _in.nodeId : std::nullopt;
    std::optional<QString> storedKey;
    if (_in.peerId >= 1) {
        try {
            const QList<Peer> peers = co_await _peers.getPeers();
            if (!self || gone()) co_return false;
            storedKey = pcs::storedSigningKey(peers, _in.peerId);
        } catch (...) {
            if (!self || gone()) co_return false;
        }
    }
    const std::optional<PeerIdentity> identity = co_await _peers.fetchPeerIdentity(candidate);
    if (!self || gone()) co_return false;
    const std::optional<QString> confirmed = pcs::confirmedLanUuid(identity, expectedUuid, storedKey);
    if (!confirmed) co_return false;
    _s.libraryUuid = confirmed;
    _s.lanValidated = true;
    co_return true;
}

void PeerCatalogueEngine::discardLanCandidate() {
    pcs::log(QStringLiteral("mDNS: discarding invalid LAN candidate"));
    _s.lanUrl.reset();
    _s.libraryUuid.reset();
}

// Needs lanUrl to be set, as it is dereferenced here. A failed write is logged and leaves the
// address in use for this run.
void PeerCatalogueEngine::persistLanUpgrade() {
    pcs::log(QStringLiteral("Persisting LAN URL upgrade: ") + _in.peerUrl + QString::fromUtf8(" → ") + *_s.lanUrl);
    run([](PeersBackend& net, int peerId, QString lan, std::optional<QString> uuid) -> QCoro::Task<> {
        try {
            co_await net.updatePeerUrl(peerId, std::move(lan), std::move(uuid));
            pcs::log(QStringLiteral("LAN URL persisted successfully"));
        } catch (...) {
            pcs::log(QStringLiteral("Failed to persist LAN URL: ") + errorText(std::current_exception()));
        }
    }(_peers, _in.peerId, *_s.lanUrl, _s.libraryUuid));
}

QCoro::Task<bool> PeerCatalogueEngine::peerAnswers(QString url) {
    QPointer<PeerCatalogueEngine> self(this);
    if (pcs::isRelayAddress(url)) co_return false;
    QList<SyncService::ConnectionKind> kinds;
    try {
        kinds = co_await _deps.connections();
    } catch (...) {
    }
    if (!self || gone()) co_return false;
    // If the connection query threw, kinds is still empty, which counts as being off the local
    // network: the probe is skipped and the answer is false.
    if (!kinds.contains(SyncService::ConnectionKind::Wifi) && !kinds.contains(SyncService::ConnectionKind::Ethernet)) {
        pcs::log(QStringLiteral("Not on WiFi/ethernet - skipping LAN connectivity check"));
        co_return false;
    }
    const QString probe = url;
    co_return co_await _sync.checkPeerConnectivity(probe, kProbeTimeoutMs);
}

QCoro::Task<PeerCatalogueEngine::Reach> PeerCatalogueEngine::reachPeer() {
    QPointer<PeerCatalogueEngine> self(this);
    Reach reach{effectiveUrl()};
    pcs::log(QStringLiteral("Checking connectivity for ") + reach.url);
    const QString url = reach.url;
    reach.online = co_await peerAnswers(url);
    if (!self || gone()) co_return Reach{};
    if (!reach.online || !_s.lanUrl || _s.lanValidated) co_return reach;
    reach.lanConfirmed = co_await validateLanCandidate();
    if (!self || gone()) co_return Reach{};
    if (!reach.lanConfirmed) {
        // The answer came from a host not confirmed as the peer, so it does not count: the address
        // goes back to the one passed in and online turns false, although the probe succeeded.
        discardLanCandidate();
        reach.url = _in.peerUrl;
        reach.online = false;
    }
    co_return reach;
}

// Asks the peer for its library id. The id is returned at once and stored in the background for
// later runs; if that write fails, the id still serves this one.
QCoro::Task<std::optional<QString>> PeerCatalogueEngine::backfillLibraryUuid() {
    QPointer<PeerCatalogueEngine> self(this);
    const std::optional<QString> address = pcs::knownPeerAddress(_in, _s);
    if (!address) co_return std::nullopt;
    const QString asked = *address;
    const std::optional<QString> uuid = co_await _peers.fetchPeerLibraryUuid(asked);
    if (!self || gone()) co_return std::nullopt;
    if (!uuid || uuid->isEmpty()) co_return std::nullopt;
    if (_in.peerId >= 1) {
        run([](PeersBackend& net, int peerId, QString url, QString id) -> QCoro::Task<> {
            try {
                co_await net.updatePeerUrl(peerId, std::move(url), std::move(id));
            } catch (...) {
            }
        }(_peers, _in.peerId, asked, *uuid));
    }
    co_return std::optional<QString>(*uuid);
}

// ---- The opening sequence -----------------------------------------------------------------------

QCoro::Task<bool> PeerCatalogueEngine::showOfflineCopy() {
    QPointer<PeerCatalogueEngine> self(this);
    if (!offlineCaching()) co_return false;
    pcs::log(QStringLiteral("Loading cached books for ") + _in.peerUrl);
    const QString failure = QStringLiteral("Cache load failed: ");
    std::optional<PeerCatalogue> cached = co_await readStoredCopy(failure);
    if (!self || gone()) co_return false;
    if (!cached || cached->books.isEmpty()) co_return false;
    // The flags change before showStored(), whose commit() then publishes them with the books: the
    // list can be read while the refresh goes on.
    _s.isLoading = false;
    _s.isRefreshing = true;
    _s.isHubSnapshot = false;
    showStored(std::move(*cached));
    co_return true;
}

// Returns a usable id without asking anyone, and otherwise tries the peer. When that brings
// nothing the old id comes back, possibly absent or unusable, so the caller has to test the
// result.
QCoro::Task<std::optional<QString>> PeerCatalogueEngine::resolveNodeId() {
    QPointer<PeerCatalogueEngine> self(this);
    const std::optional<QString> nodeId = effectiveNodeId();
    pcs::log(QStringLiteral("Hub catalog: nodeId=%1, books=%2").arg(pcs::orNull(nodeId)).arg(_s.books.size()));
    if (usableNodeId(nodeId)) co_return nodeId;
    const std::optional<QString> uuid = co_await backfillLibraryUuid();
    if (!self || gone() || !uuid) co_return nodeId;
    _s.libraryUuid = uuid;
    pcs::log(QStringLiteral("Hub catalog: backfilled nodeId=") + *uuid + QStringLiteral(" from peer config"));
    co_return uuid;
}

// True means the live read has settled what is shown, false that it failed; if the engine has gone
// the value means nothing, and the caller checks that first. When books are already shown, the
// first page serves just to compare totals.
QCoro::Task<bool> PeerCatalogueEngine::readLiveOpening(QString url, bool cacheShown) {
    QPointer<PeerCatalogueEngine> self(this);
    pcs::log(QStringLiteral("Peer online - fetching books live from ") + url);
    try {
        if (!_s.books.isEmpty()) {
            const Page first = co_await livePage(url, 0);
            if (!self || gone()) co_return true;
            const int64_t count = _s.books.size();
            if (pcs::needsFullRefresh(count, first.total, cacheShown)) {
                pcs::log(QStringLiteral("Peer library changed (cached=%1, remote total=%2), refreshing").arg(count).arg(first.total));
                co_await fullBackgroundRefresh();
            } else {
                pcs::log(QStringLiteral("Peer library unchanged (%1 books), skipping full refresh").arg(first.total));
                endLoading(Loading::Refresh);
            }
            co_return true;
        }
        Page first = co_await livePage(url, 0);
        if (!self || gone()) co_return true;
        const qsizetype count = first.books.size();
        const int64_t total = first.total;
        const bool kept = first.kept;
        _s.isLoading = false;
        _s.isRefreshing = false;
        showFirstPage(std::move(first));
        pcs::log(QStringLiteral("Loaded %1/%2 books (page 0, hasMore=%3)")
                     .arg(count)
                     .arg(total)
                     .arg(_s.hasMore ? QStringLiteral("true") : QStringLiteral("false")));
        // A reply marked kept is not written here. The list written may be the first page alone,
        // with isFullSnapshot false; loadNextPage() writes the longer list after each further
        // page.
        if (!kept) writeCache(_s.books, _s.isFullSnapshot, QStringLiteral("Failed to cache live books: "));
        if (_s.hasMore) run(loadAllRemainingBooks());
        co_return true;
    } catch (...) {
        if (!self || gone()) co_return false;
        pcs::log(QStringLiteral("Live fetch failed: ") + errorText(std::current_exception()));
    }
    co_return false;
}

// The opening sequence: show the stored copy, find a node id, start the directory lookup, probe
// the peer, and read live if it is online. The directory is waited for when the live road left
// nothing on screen, and the last step chooses between stopping, a delta sync and the relay.
QCoro::Task<> PeerCatalogueEngine::loadCachedBooksFirst() {
    QPointer<PeerCatalogueEngine> self(this);
    try {
        tryResolveLanUrl();
        const bool cacheShown = co_await showOfflineCopy();
        if (!self || gone()) co_return;

        const std::optional<QString> nodeId = co_await resolveNodeId();
        if (!self || gone()) co_return;
        std::optional<QCoro::Task<>> directory;
        if (usableNodeId(nodeId)) {
            // The lookup starts running as its task is created, so it proceeds while the peer is
            // being probed. counted() adds it to _running, as it does not go through run().
            directory.emplace(counted(directoryLookup()));
        } else {
            pcs::log(QStringLiteral("Hub catalog: SKIPPED (nodeId=%1)").arg(pcs::orNull(nodeId)));
        }

        const Reach reach = co_await reachPeer();
        if (!self || gone()) co_return;
        // A confirmed local-network peer may name the node id the directory needs.
        if (reach.lanConfirmed && !directory && usableNodeId(effectiveNodeId())) directory.emplace(counted(directoryLookup()));
        if (reach.online && _s.lanUrl && _s.lanValidated && _in.peerId >= 1) persistLanUpgrade();
        _s.isOnline = reach.online;
        commit();

        if (reach.online) {
            const bool read = co_await readLiveOpening(reach.url, cacheShown);
            if (!self || gone()) co_return;
            // A failed live read with books on screen ends here too: what is shown stays, and just
            // the refresh mark is taken off.
            if (read || !_s.books.isEmpty()) {
                if (!read) endLoading(Loading::Refresh);
                // The directory lookup goes on alone; it gives way to what is shown.
                if (directory) zone::spawn(std::move(*directory));
                co_return;
            }
        }

        // Reached when the peer is offline, or when the live read failed with nothing on screen.
        // The lookup has to finish first, because the next step depends on whether books are
        // shown.
        if (directory) {
            co_await std::move(*directory);
            if (!self || gone()) co_return;
        }
        switch (pcs::openingEnd(!_s.books.isEmpty(), _in)) {
            case pcs::OpeningEnd::Done:
                endLoading(Loading::All);
                break;
            case pcs::OpeningEnd::DeltaSync:
                endLoading(Loading::All);
                // With false, a stored copy that cannot be read after the delta does not lead on
                // to syncBooks().
                run(deltaSyncThenReload(_in.peerId, false));
                break;
            case pcs::OpeningEnd::RelaySync:
                endLoading(Loading::First);
                run(tryRelaySync(false));
                break;
        }
    } catch (...) {
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("Error loading books: ") + errorText(std::current_exception()));
        endLoading(Loading::All);
    }
}

// ---- Live pages ---------------------------------------------------------------------------------

QCoro::Task<PeerCatalogueEngine::Page> PeerCatalogueEngine::livePage(QString url, int page) {
    // The first page is asked as page 0, which the local core's proxy answers with the whole
    // catalogue and a peer with its first page; later pages count from 1, as peers do.
    const int asked = page == 0 ? 0 : page + 1;
    // So page 1 of this list is asked for as 2 and page 2 as 3; the first page has already come as
    // 0.
    PeerCatalogue reply = co_await _catalogues.getPeerBooksPage(url, asked);
    Page out;
    out.total = reply.total.value_or(reply.books.size());
    out.hasMore = reply.hasMore;
    out.kept = reply.kept;
    out.books = std::move(reply.books);
    co_return out;
}

// Replaces the list with the peer's whole catalogue, by one request or, if that fails, page by
// page. The pages are gathered before they are shown, so a failure halfway leaves the earlier
// books on screen.
QCoro::Task<> PeerCatalogueEngine::fullBackgroundRefresh() {
    QPointer<PeerCatalogueEngine> self(this);
    try {
        const QString url = effectiveUrl();
        PeerCatalogue whole = co_await _catalogues.getPeerBooksDelta(url);
        if (!self || gone()) co_return;
        const int64_t total = whole.total.value_or(whole.books.size());
        const bool kept = whole.kept;
        // An empty reply is believed when its total is 0, or is missing and so becomes 0 through
        // the length. With a total of 120 and no books, showing it would wipe the list, so paging
        // takes over.
        if (!whole.books.isEmpty() || total == 0) {
            const qsizetype count = whole.books.size();
            _s.isOnline = true;
            showWhole(std::move(whole.books));
            if (!kept) writeCache(_s.books, true, QString());
            pcs::log(QStringLiteral("Delta refresh OK: %1 books in one round trip").arg(count));
            co_return;
        }
        pcs::log(QStringLiteral("Delta refresh returned empty body; falling back to paginated"));
    } catch (...) {
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("Delta refresh failed (%1); falling back to paginated").arg(errorText(std::current_exception())));
    }
    // Stands after the first try block and not inside its handler, because C++ does not allow
    // co_await in a catch block.
    try {
        QList<Book> all;
        int page = 0;
        for (;; ++page) {
            const QString url = effectiveUrl();
            Page p = co_await livePage(url, page);
            if (!self || gone()) co_return;
            all.append(p.books);
            // An empty page ends the loop even if the reply claims more, or it could run without
            // end. After pages 0, 1 and 2 the loop leaves page at 2, which becomes currentPage.
            if (!p.hasMore || p.books.isEmpty()) break;
        }
        _s.currentPage = page;
        showWhole(std::move(all));
        writeCache(_s.books, true, QString());
    } catch (...) {
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("Full background refresh failed: ") + errorText(std::current_exception()));
        endLoading(Loading::Refresh);
    }
}

QCoro::Task<> PeerCatalogueEngine::loadMoreBooks() { co_await loadNextPage(); }

// Appends the page after currentPage. That number moves on once the page has arrived, so a failed
// page is asked for again next time. False means a failed page or an engine that has gone.
QCoro::Task<bool> PeerCatalogueEngine::loadNextPage() {
    if (_s.isLoadingMore || !_s.hasMore || !_s.isOnline) co_return true;
    QPointer<PeerCatalogueEngine> self(this);
    setLoadingMore(true);
    try {
        const QString url = effectiveUrl();
        const int next = _s.currentPage + 1;
        Page p = co_await livePage(url, next);
        if (!self || gone()) co_return false;
        QList<Book> books = _s.books;
        books.append(p.books);
        applyBooks(std::move(books));
        _s.currentPage = next;
        // An empty page ends paging whatever the reply says, and the list then counts as the full
        // catalogue.
        _s.hasMore = p.hasMore && !p.books.isEmpty();
        _s.isFullSnapshot = !_s.hasMore;
        setLoadingMore(false);
        writeCache(_s.books, _s.isFullSnapshot, QString());
        co_return true;
    } catch (...) {
        if (!self || gone()) co_return false;
        pcs::log(QStringLiteral("Load more books failed: ") + errorText(std::current_exception()));
        setLoadingMore(false);
    }
    co_return false;
}

QCoro::Task<> PeerCatalogueEngine::loadAllRemainingBooks() {
    QPointer<PeerCatalogueEngine> self(this);
    int failures = 0;
    while (self && !gone() && _s.hasMore && _s.isOnline) {
        const bool loaded = co_await loadNextPage();
        if (!self || gone()) co_return;
        if (loaded) {
            failures = 0;
            continue;
        }
        // A page that keeps failing must not be asked for without end: a few tries with a
        // growing pause, then paging waits for the next sync or scroll.
        if (++failures >= kLivePageAttempts) {
            pcs::log(QStringLiteral("Load more books: page %1 failed %2 times, paging stopped").arg(_s.currentPage + 1).arg(failures));
            co_return;
        }
        // The pause grows evenly: one kLivePageBackoff after the first failure, two after the
        // second.
        const std::chrono::milliseconds wait = kLivePageBackoff * failures;
        co_await _deps.pause(wait);
    }
}

// ---- Refresh ------------------------------------------------------------------------------------

QCoro::Task<> PeerCatalogueEngine::syncBooks(bool showFeedback) {
    if (_s.isSyncing) co_return;
    QPointer<PeerCatalogueEngine> self(this);
    tryResolveLanUrl();
    if (!_s.isOnline) {
        const QString probe = effectiveUrl();
        const bool answered = co_await _sync.checkPeerConnectivity(probe, kProbeTimeoutMs);
        if (!self || gone()) co_return;
        if (answered) _s.isOnline = true;
    }
    // A local-network candidate is confirmed before it is read from.
    if (_s.isOnline && _s.lanUrl && !_s.lanValidated) {
        const bool accepted = co_await validateLanCandidate();
        if (!self || gone()) co_return;
        if (!accepted) {
            discardLanCandidate();
            // With the candidate gone, the effective address is the relay one again, which is not
            // read live here, so the offline road is taken.
            if (pcs::isRelayAddress(_in.peerUrl)) _s.isOnline = false;
        }
    }
    // Asked again because the waits above let other code run: a second call may have raised
    // isSyncing since the first check.
    if (_s.isSyncing) co_return;
    if (_s.isOnline) {
        co_await syncLive(showFeedback);
    } else {
        co_await syncOffline(showFeedback);
    }
}

// Reads the first page live and leaves the rest to the background. A failure marks the peer
// offline, so the next syncBooks() probes it before choosing a road.
QCoro::Task<> PeerCatalogueEngine::syncLive(bool showFeedback) {
    QPointer<PeerCatalogueEngine> self(this);
    setSyncing(true);
    try {
        const QString url = effectiveUrl();
        Page first = co_await livePage(url, 0);
        if (!self || gone()) co_return;
        // Needs no commit() of its own: showFirstPage() makes it, so the end of the sync and the
        // new books appear together.
        _s.isSyncing = false;
        showFirstPage(std::move(first));
        if (showFeedback) emit notice(QStringLiteral("library_synced"), false, QString());
        if (_s.hasMore) run(loadAllRemainingBooks());
        // This second sync is for the stored copy and runs apart from the list on screen; its
        // failure is logged and changes nothing shown.
        if (offlineCaching()) {
            run([](PeerSyncBackend& net, QString peer) -> QCoro::Task<> {
                try {
                    co_await net.syncPeer(std::move(peer), false);
                    pcs::log(QStringLiteral("Background cache sync completed"));
                } catch (...) {
                    pcs::log(QStringLiteral("Background cache sync failed (peer may not allow caching): ") + errorText(std::current_exception()));
                }
            }(_sync, url));
        }
    } catch (...) {
        if (!self || gone()) co_return;
        const QString error = errorText(std::current_exception());
        pcs::log(QStringLiteral("Sync failed: ") + error);
        _s.isOnline = false;
        setSyncing(false);
        if (showFeedback) emit notice(QStringLiteral("sync_failed"), true, error);
    }
}

// Works without a live read: the stored copy first, then the hub directory, then the relay.
// Without a usable node id the directory is passed over and the relay follows at once.
QCoro::Task<> PeerCatalogueEngine::syncOffline(bool showFeedback) {
    QPointer<PeerCatalogueEngine> self(this);
    setSyncing(true);
    if (offlineCaching()) {
        const QString failure = QStringLiteral("Cache reload on refresh failed: ");
        std::optional<PeerCatalogue> cached = co_await readStoredCopy(failure);
        if (!self || gone()) co_return;
        if (cached && !cached->books.isEmpty()) showStored(std::move(*cached));
    }
    if (!usableNodeId(effectiveNodeId())) {
        setSyncing(false);
        run(tryRelaySync(true));
        co_return;
    }
    co_await refreshFromHubCatalog();
    if (!self || gone()) co_return;
    setSyncing(false);
    if (showFeedback) {
        const bool any = !_s.books.isEmpty();
        emit notice(any ? QStringLiteral("library_synced") : QStringLiteral("peer_offline_cannot_sync"), !any, QString());
    }
    if (pcs::isRelayAddress(_in.peerUrl) && _in.hasRelayCredentials) run(tryRelaySync(showFeedback));
}

// ---- The core's copy and its changes ------------------------------------------------------------

QCoro::Task<> PeerCatalogueEngine::deltaSyncThenReload(int peerId, bool fallbackOnFailure) {
    // Has the core try a delta for the peer, then shows the stored copy again. With
    // fallbackOnFailure, a missing peer id or an unreadable copy leads to syncBooks(); without it
    // the list stays as it is. pcs::deltaFollowUp() weighs the flag as well.
    if (gone()) co_return;
    QPointer<PeerCatalogueEngine> self(this);
    if (peerId < 1) {
        if (fallbackOnFailure) run(syncBooks(false));
        co_return;
    }
    PeerDeltaOutcome outcome;
    try {
        outcome = co_await _catalogues.tryPeerCatalogDelta(peerId);
    } catch (...) {
        // An exception becomes a failed outcome, so that errors pass through the same decision as
        // the outcomes the core reports.
        outcome = PeerDeltaOutcome::failed(QStringLiteral("error:threw:") + errorText(std::current_exception()));
    }
    if (!self) co_return;
    const QString said = outcome.coreText();
    pcs::log(QStringLiteral("[DELTA-OUTCOME] peer=%1 outcome=%2").arg(peerId).arg(said));
    if (gone()) co_return;
    const pcs::DeltaFollowUp next = pcs::deltaFollowUp(outcome, fallbackOnFailure);
    if (next.pendingCursor) {
        // Kept in the state and not saved here: a saved cursor without the full sync behind it
        // could pass over changes that were not read.
        _s.pendingDeltaCursor = next.pendingCursor;
        pcs::log(QStringLiteral("[DELTA-RESET] peer=%1 stashed pending cursor=%2 (will be persisted after successful legacy sync)")
                     .arg(peerId)
                     .arg(*next.pendingCursor));
    }
    switch (next.next) {
        case pcs::DeltaFollowUp::Next::ReloadStored:
            break;
        case pcs::DeltaFollowUp::Next::LegacySync:
            pcs::log(QStringLiteral("PeerBookList: delta not applied (outcome=%1), running legacy sync").arg(said));
            run(syncBooks(false));
            co_return;
        case pcs::DeltaFollowUp::Next::Skip:
            pcs::log(QStringLiteral("PeerBookList: delta not applied (outcome=%1), skipping legacy (background trigger, peer may be offline)")
                         .arg(said));
            co_return;
    }
    pcs::log(QStringLiteral("PeerBookList: reloading from cache (delta applied=true, fallbackOnFailure=%1, _books.length=%2)")
                 .arg(fallbackOnFailure ? QStringLiteral("true") : QStringLiteral("false"))
                 .arg(_s.books.size()));
    const QString failure = QStringLiteral("PeerBookList: cache reload after delta failed: ");
    std::optional<PeerCatalogue> cached = co_await readStoredCopy(failure);
    if (!self || gone()) co_return;
    // An absent copy could not be read, and an empty one must not replace books already on screen.
    switch (pcs::storedReload(cached, _s.books.size())) {
        case pcs::StoredReload::Unreadable:
            if (fallbackOnFailure) run(syncBooks(false));
            break;
        case pcs::StoredReload::KeepShown:
            pcs::log(QStringLiteral("[DEBUG-CATALOG] cache reload skipped: empty cache would wipe %1 displayed books").arg(_s.books.size()));
            break;
        case pcs::StoredReload::Show:
            showStored(std::move(*cached));
            break;
    }
}

void PeerCatalogueEngine::subscribeCatalogChanges() {
    // The old subscription goes first, so that a repeated call does not leave two delivering the
    // same event.
    _catalogSubscription.reset();
    QPointer<PeerCatalogueEngine> self(this);
    try {
        _catalogSubscription = _catalogues.subscribeCatalogChanges(
            [self](PeerCatalogueChange change) {
                if (self) self->onCatalogChange(change);
            },
            [](QString error) { pcs::log(QStringLiteral("PeerBookList: catalog change stream error: ") + error); });
    } catch (...) {
        // HTTP mode, or no core: the catalogue works without the core's events.
    }
}

// Events for another peer are dropped. Those that arrive during a sync or a relay load are dropped
// too, and are not queued for later.
void PeerCatalogueEngine::onCatalogChange(const PeerCatalogueChange& change) {
    if (gone()) return;
    switch (pcs::changeVerdict(_in, effectiveNodeId(), change, _s.isSyncing || _s.isRelayLoading)) {
        case pcs::ChangeVerdict::NotThisPeer:
            pcs::log(QStringLiteral("[DEBUG-CATALOG] EVENT DROPPED (no match)"));
            return;
        case pcs::ChangeVerdict::Busy:
            pcs::log(QStringLiteral("[DEBUG-CATALOG] EVENT SKIPPED (sync already in flight)"));
            return;
        case pcs::ChangeVerdict::DeltaSync:
            break;
    }
    pcs::log(QStringLiteral("PeerBookList: catalog changed from peer %1 (uuid=%2), attempting delta sync (ADR-029)")
                 .arg(change.peerId)
                 .arg(change.peerLibraryUuid));
    run(deltaSyncThenReload(change.peerId, true));
}
