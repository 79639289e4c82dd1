#include "state/peer_catalogue_engine.h"

#include <QDebug>
#include <QHash>
#include <QHostAddress>
#include <QUrl>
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
#include "state/theme_provider.h"
#include "services/mdns_service.h"
#include "utils/cover_url_resolver.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/isbn_validator.h"

namespace {

void catalogueLog(const QString& line) { qInfo().noquote() << line; }

QString orNullText(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }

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
        _timer->deleteLater();
    }

private:
    QTimer* _timer;
};

QCoro::Task<> waitOnTimer(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await qCoro(&timer, &QTimer::timeout);
}

// A directory row as a book: only what the row gives.
Book snapshotBook(const corewire::CoreCatalogEntry& row) {
    Book::Fields f;
    f.title = QString::fromStdString(row.title);
    if (!row.isbn.empty()) f.isbn = QString::fromStdString(row.isbn);
    if (row.author) f.author = QString::fromStdString(*row.author);
    if (row.coverUrl) f.coverUrl = QString::fromStdString(*row.coverUrl);
    f.owned = true;
    f.isPrivate = false;
    return Book(std::move(f));
}

QString isbnKey(const QString& isbn) { return IsbnValidator::toIsbn13(isbn).value_or(isbn); }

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

QString PeerCatalogueEngine::effectiveUrl() const { return _s.lanUrl.value_or(_in.peerUrl); }

std::optional<QString> PeerCatalogueEngine::effectiveNodeId() const { return _s.libraryUuid ? _s.libraryUuid : _in.nodeId; }

QString PeerCatalogueEngine::catalogHashKey(int peerId) { return QStringLiteral("peer_catalog_hash_") + QString::number(peerId); }

bool PeerCatalogueEngine::usableNodeId(const std::optional<QString>& id) {
    return id && !id->isEmpty() && !HubDirectoryBackend::isPlaceholderNodeId(*id);
}

void PeerCatalogueEngine::start() {
    run(loadCachedBooksFirst());
    subscribeCatalogChanges();
}

void PeerCatalogueEngine::close() {
    _closed = true;
    _pollingTimer.reset();
    _catalogSubscription.reset();
}

QCoro::Task<> PeerCatalogueEngine::counted(QCoro::Task<> task) {
    std::shared_ptr<int> running = _running;
    ++*running;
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

void PeerCatalogueEngine::commit() {
    if (!_closed) emit changed();
}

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

void PeerCatalogueEngine::showStored(PeerCatalogue stored) {
    applyBooks(std::move(stored.books));
    _s.lastSynced = stored.lastSynced;
    commit();
}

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

QCoro::Task<std::optional<PeerCatalogue>> PeerCatalogueEngine::readStoredCopy(QString failureLog) {
    QPointer<PeerCatalogueEngine> self(this);
    try {
        const QString stored = _in.peerUrl;
        PeerCatalogue copy = co_await _catalogues.getCachedPeerBooks(stored);
        if (!self || gone()) co_return std::nullopt;
        co_return copy;
    } catch (...) {
        if (!self || gone()) co_return std::nullopt;
        catalogueLog(failureLog + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

bool PeerCatalogueEngine::matchesSearch(const Book& book, const QString& query) {
    if (query.isEmpty()) return true;
    if (book.title().contains(query, Qt::CaseInsensitive)) return true;
    return book.author() && book.author()->contains(query, Qt::CaseInsensitive);
}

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

void PeerCatalogueEngine::writeCache(QList<Book> books, bool isFullSnapshot, QString failurePrefix) {
    if (!offlineCaching() || _in.peerId < 1) return;
    run([](PeerCatalogueBackend& net, int peerId, QList<Book> list, bool full, QString prefix) -> QCoro::Task<> {
        try {
            co_await net.cachePeerBooks(peerId, std::move(list), full);
        } catch (...) {
            if (!prefix.isEmpty()) catalogueLog(prefix + errorText(std::current_exception()));
        }
    }(_catalogues, _in.peerId, std::move(books), isFullSnapshot, std::move(failurePrefix)));
}

// ---- The local-network road ---------------------------------------------------------------------

void PeerCatalogueEngine::tryResolveLanUrl() {
    if (!_in.peerUrl.startsWith(QLatin1String("relay://"))) return;
    const QList<LanSighting> seen = _deps.lanPeers ? _deps.lanPeers() : QList<LanSighting>();
    const auto addressOf = [](const LanSighting& p) {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(p.host);
        url.setPort(p.port);
        return url.toString();
    };
    std::optional<LanSighting> byName;
    for (const LanSighting& p : seen) {
        // An announced host is used only as an address literal, so it cannot add a path or
        // name another host.
        if (QHostAddress(p.host).isNull() || p.port < 1 || p.port > 65535) continue;
        if (usableNodeId(_in.nodeId) && p.libraryId == _in.nodeId) {
            // What a library announces is not proof of who it is: its configuration must agree
            // before anything is sent to it or stored.
            _s.lanUrl = addressOf(p);
            _s.lanValidated = false;
            return;
        }
        if (!byName && p.name == _in.peerName) byName = p;
    }
    if (!byName) return;
    // The id it announces is taken only once its configuration confirms it.
    _s.lanUrl = addressOf(*byName);
    _s.lanValidated = false;
}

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
            for (const Peer& p : peers) {
                if (p.id == _in.peerId && p.ed25519PublicKey && !p.ed25519PublicKey->isEmpty()) storedKey = p.ed25519PublicKey;
            }
        } catch (...) {
            if (!self || gone()) co_return false;
        }
    }
    const std::optional<PeerIdentity> identity = co_await _peers.fetchPeerIdentity(candidate);
    if (!self || gone()) co_return false;
    if (!identity || !identity->libraryUuid) co_return false;
    if (expectedUuid && *identity->libraryUuid != *expectedUuid) co_return false;
    if (storedKey && identity->ed25519PublicKey != storedKey) co_return false;
    // Neither a known UUID nor a stored key: nothing to confirm the candidate against.
    if (!expectedUuid && !storedKey) co_return false;
    _s.libraryUuid = identity->libraryUuid;
    _s.lanValidated = true;
    co_return true;
}

// ---- The opening sequence -----------------------------------------------------------------------

QCoro::Task<> PeerCatalogueEngine::loadCachedBooksFirst() {
    QPointer<PeerCatalogueEngine> self(this);
    try {
        tryResolveLanUrl();
        bool cacheShown = false;
        if (offlineCaching()) {
            catalogueLog(QStringLiteral("Loading cached books for ") + _in.peerUrl);
            const QString failure = QStringLiteral("Cache load failed: ");
            std::optional<PeerCatalogue> cached = co_await readStoredCopy(failure);
            if (!self || gone()) co_return;
            if (cached && !cached->books.isEmpty()) {
                _s.isLoading = false;
                _s.isRefreshing = true;
                _s.isHubSnapshot = false;
                cacheShown = true;
                showStored(std::move(*cached));
            }
        }

        std::optional<QString> nodeId = effectiveNodeId();
        catalogueLog(QStringLiteral("Hub catalog: nodeId=%1, books=%2").arg(orNullText(nodeId)).arg(_s.books.size()));
        if (!usableNodeId(nodeId)) {
            const std::optional<QString> uuid = co_await backfillLibraryUuid();
            if (!self || gone()) co_return;
            if (uuid) {
                _s.libraryUuid = uuid;
                nodeId = uuid;
                catalogueLog(QStringLiteral("Hub catalog: backfilled nodeId=") + *uuid + QStringLiteral(" from peer config"));
            }
        }
        std::optional<QCoro::Task<>> directory;
        if (usableNodeId(nodeId)) {
            directory.emplace(counted(directoryLookup()));
        } else {
            catalogueLog(QStringLiteral("Hub catalog: SKIPPED (nodeId=%1)").arg(orNullText(nodeId)));
        }

        QString url = effectiveUrl();
        catalogueLog(QStringLiteral("Checking connectivity for ") + url);
        bool online = false;
        if (!url.startsWith(QLatin1String("relay://"))) {
            QList<SyncService::ConnectionKind> kinds;
            try {
                kinds = co_await _deps.connections();
            } catch (...) {
            }
            if (!self || gone()) co_return;
            if (!kinds.contains(SyncService::ConnectionKind::Wifi) && !kinds.contains(SyncService::ConnectionKind::Ethernet)) {
                catalogueLog(QStringLiteral("Not on WiFi/ethernet - skipping LAN connectivity check"));
            } else {
                const QString probe = url;
                online = co_await _sync.checkPeerConnectivity(probe, kProbeTimeoutMs);
                if (!self || gone()) co_return;
            }
        }

        if (online && _s.lanUrl && !_s.lanValidated) {
            const bool accepted = co_await validateLanCandidate();
            if (!self || gone()) co_return;
            if (accepted) {
                if (!directory && usableNodeId(effectiveNodeId())) {
                    directory.emplace(counted(directoryLookup()));
                }
            } else {
                catalogueLog(QStringLiteral("mDNS: discarding invalid LAN candidate"));
                _s.lanUrl.reset();
                _s.libraryUuid.reset();
                url = _in.peerUrl;
                online = false;
            }
        }

        if (online && _s.lanUrl && _s.lanValidated && _in.peerId >= 1) {
            catalogueLog(QStringLiteral("Persisting LAN URL upgrade: ") + _in.peerUrl + QString::fromUtf8(" → ") + *_s.lanUrl);
            run([](PeersBackend& net, int peerId, QString lan, std::optional<QString> uuid) -> QCoro::Task<> {
                try {
                    co_await net.updatePeerUrl(peerId, std::move(lan), std::move(uuid));
                    catalogueLog(QStringLiteral("LAN URL persisted successfully"));
                } catch (...) {
                    catalogueLog(QStringLiteral("Failed to persist LAN URL: ") + errorText(std::current_exception()));
                }
            }(_peers, _in.peerId, *_s.lanUrl, _s.libraryUuid));
        }

        _s.isOnline = online;
        commit();

        if (online) {
            catalogueLog(QStringLiteral("Peer online - fetching books live from ") + url);
            bool liveFailed = false;
            try {
                if (!_s.books.isEmpty()) {
                    const Page first = co_await livePage(url, 0);
                    if (!self || gone()) co_return;
                    const int64_t count = _s.books.size();
                    if (first.total != count || cacheShown) {
                        catalogueLog(QStringLiteral("Peer library changed (cached=%1, remote total=%2), refreshing").arg(count).arg(first.total));
                        co_await fullBackgroundRefresh();
                        if (!self || gone()) co_return;
                    } else {
                        catalogueLog(QStringLiteral("Peer library unchanged (%1 books), skipping full refresh").arg(first.total));
                        endLoading(Loading::Refresh);
                    }
                } else {
                    Page first = co_await livePage(url, 0);
                    if (!self || gone()) co_return;
                    const qsizetype count = first.books.size();
                    const int64_t total = first.total;
                    const bool kept = first.kept;
                    _s.isLoading = false;
                    _s.isRefreshing = false;
                    showFirstPage(std::move(first));
                    catalogueLog(QStringLiteral("Loaded %1/%2 books (page 0, hasMore=%3)")
                                     .arg(count)
                                     .arg(total)
                                     .arg(_s.hasMore ? QStringLiteral("true") : QStringLiteral("false")));
                    if (!kept) writeCache(_s.books, _s.isFullSnapshot, QStringLiteral("Failed to cache live books: "));
                    if (_s.hasMore) run(loadAllRemainingBooks());
                }
            } catch (...) {
                if (!self || gone()) co_return;
                catalogueLog(QStringLiteral("Live fetch failed: ") + errorText(std::current_exception()));
                liveFailed = true;
            }
            if (!liveFailed || !_s.books.isEmpty()) {
                if (liveFailed) endLoading(Loading::Refresh);
                // The directory lookup goes on alone; it gives way to what is shown.
                if (directory) zone::spawn(std::move(*directory));
                co_return;
            }
        }

        if (directory) {
            co_await std::move(*directory);
            if (!self || gone()) co_return;
        }
        if (!_s.books.isEmpty()) {
            endLoading(Loading::All);
            if (_in.hasRelayCredentials && _in.peerId >= 1) run(deltaSyncThenReload(_in.peerId, false));
            co_return;
        }
        if (!_in.hasRelayCredentials) {
            endLoading(Loading::All);
            co_return;
        }
        endLoading(Loading::First);
        run(tryRelaySync(false));
    } catch (...) {
        if (!self || gone()) co_return;
        catalogueLog(QStringLiteral("Error loading books: ") + errorText(std::current_exception()));
        endLoading(Loading::All);
    }
}

QCoro::Task<> PeerCatalogueEngine::directoryLookup() {
    if (_s.books.isEmpty()) return loadHubCatalog();
    return refreshFromHubCatalog();
}

QCoro::Task<PeerCatalogueEngine::Page> PeerCatalogueEngine::livePage(QString url, int page) {
    // The first page is asked as page 0, which the local core's proxy answers with the whole
    // catalogue and a peer with its first page; later pages count from 1, as peers do.
    const int asked = page == 0 ? 0 : page + 1;
    PeerCatalogue reply = co_await _catalogues.getPeerBooksPage(url, asked);
    Page out;
    out.total = reply.total.value_or(reply.books.size());
    out.hasMore = reply.hasMore;
    out.kept = reply.kept;
    out.books = std::move(reply.books);
    co_return out;
}

QCoro::Task<> PeerCatalogueEngine::fullBackgroundRefresh() {
    QPointer<PeerCatalogueEngine> self(this);
    try {
        const QString url = effectiveUrl();
        PeerCatalogue whole = co_await _catalogues.getPeerBooksDelta(url);
        if (!self || gone()) co_return;
        const int64_t total = whole.total.value_or(whole.books.size());
        const bool kept = whole.kept;
        if (!whole.books.isEmpty() || total == 0) {
            const qsizetype count = whole.books.size();
            _s.isOnline = true;
            showWhole(std::move(whole.books));
            if (!kept) writeCache(_s.books, true, QString());
            catalogueLog(QStringLiteral("Delta refresh OK: %1 books in one round trip").arg(count));
            co_return;
        }
        catalogueLog(QStringLiteral("Delta refresh returned empty body; falling back to paginated"));
    } catch (...) {
        if (!self || gone()) co_return;
        catalogueLog(QStringLiteral("Delta refresh failed (%1); falling back to paginated").arg(errorText(std::current_exception())));
    }
    try {
        QList<Book> all;
        int page = 0;
        for (;; ++page) {
            const QString url = effectiveUrl();
            Page p = co_await livePage(url, page);
            if (!self || gone()) co_return;
            all.append(p.books);
            if (!p.hasMore || p.books.isEmpty()) break;
        }
        _s.currentPage = page;
        showWhole(std::move(all));
        writeCache(_s.books, true, QString());
    } catch (...) {
        if (!self || gone()) co_return;
        catalogueLog(QStringLiteral("Full background refresh failed: ") + errorText(std::current_exception()));
        endLoading(Loading::Refresh);
    }
}

QCoro::Task<> PeerCatalogueEngine::loadMoreBooks() { co_await loadNextPage(); }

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
        _s.hasMore = p.hasMore && !p.books.isEmpty();
        _s.isFullSnapshot = !_s.hasMore;
        setLoadingMore(false);
        writeCache(_s.books, _s.isFullSnapshot, QString());
        co_return true;
    } catch (...) {
        if (!self || gone()) co_return false;
        catalogueLog(QStringLiteral("Load more books failed: ") + errorText(std::current_exception()));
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
            catalogueLog(QStringLiteral("Load more books: page %1 failed %2 times, paging stopped").arg(_s.currentPage + 1).arg(failures));
            co_return;
        }
        const std::chrono::milliseconds wait = kLivePageBackoff * failures;
        co_await _deps.pause(wait);
    }
}

// ---- The directory snapshot ---------------------------------------------------------------------

QCoro::Task<> PeerCatalogueEngine::loadHubCatalog() {
    QPointer<PeerCatalogueEngine> self(this);
    const std::optional<QString> nodeId = effectiveNodeId();
    if (!usableNodeId(nodeId)) co_return;
    try {
        catalogueLog(QStringLiteral("Hub catalog: fetching for ") + *nodeId);
        const QString id = *nodeId;
        const std::optional<corewire::CoreHubCatalogResult> result = co_await _hub.hubDirectoryGetCatalogDetailed(id);
        if (!self || gone()) co_return;
        std::vector<corewire::CoreCatalogEntry> entries;
        if (result && result->entries) entries = *result->entries;
        const std::optional<QString> error =
            result && result->error ? std::optional<QString>(QString::fromStdString(*result->error)) : std::nullopt;
        catalogueLog(QStringLiteral("Hub catalog: got %1 entries (source=%2, error=%3)")
                         .arg(entries.size())
                         .arg(result ? QString::fromStdString(result->source) : QStringLiteral("null"))
                         .arg(orNullText(error)));
        if (entries.empty()) {
            if (error && error != _s.hubCatalogError) {
                _s.hubCatalogError = error;
                commit();
            }
            co_return;
        }
        if (!_s.books.isEmpty()) {
            catalogueLog(QStringLiteral("Hub catalog: skipped (live data already loaded: %1 books)").arg(_s.books.size()));
            co_return;
        }
        QList<Book> books;
        books.reserve(static_cast<qsizetype>(entries.size()));
        for (const corewire::CoreCatalogEntry& row : entries) books.append(snapshotBook(row));
        applyBooks(std::move(books));
        _s.isHubSnapshot = true;
        _s.hubCatalogError.reset();
        _s.lastSynced = nowText();
        _s.isLoading = false;
        commit();
    } catch (...) {
        if (!self || gone()) co_return;
        catalogueLog(QStringLiteral("Hub catalog fallback failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> PeerCatalogueEngine::refreshFromHubCatalog() {
    QPointer<PeerCatalogueEngine> self(this);
    const std::optional<QString> nodeId = effectiveNodeId();
    if (!usableNodeId(nodeId)) co_return;
    try {
        const QString id = *nodeId;
        const std::vector<corewire::CoreCatalogEntry> rows = co_await _hub.hubDirectoryGetCatalog(id);
        if (!self || gone()) co_return;
        catalogueLog(QStringLiteral("[DEBUG-CATALOG] hub catalog fetched: %1 entries (local _books=%2)").arg(rows.size()).arg(_s.books.size()));
        if (rows.empty()) co_return;
        // Indexes into the shown list; a later book replaces an earlier one under the same key.
        QHash<QString, qsizetype> byIsbn, byTitle;
        for (qsizetype i = 0; i < _s.books.size(); ++i) {
            const Book& b = _s.books[i];
            if (b.isbn() && !b.isbn()->isEmpty()) byIsbn.insert(isbnKey(*b.isbn()), i);
            if (!b.title().isEmpty()) byTitle.insert(b.title().toLower(), i);
        }
        QList<Book> merged = _s.books;
        // Which shown books were replaced already (by index into the shown list).
        QList<bool> replaced(_s.books.size(), false);
        bool changedAny = false;
        for (const corewire::CoreCatalogEntry& row : rows) {
            const QString isbn = QString::fromStdString(row.isbn);
            const QString title = QString::fromStdString(row.title);
            if (isbn.isEmpty() && title.isEmpty()) continue;
            const auto found = isbn.isEmpty() ? byTitle.constFind(title.toLower()) : byIsbn.constFind(isbnKey(isbn));
            const bool matched = isbn.isEmpty() ? found != byTitle.constEnd() : found != byIsbn.constEnd();
            if (!matched) {
                merged.append(snapshotBook(row));
                changedAny = true;
                continue;
            }
            const qsizetype at = *found;
            const Book& match = _s.books[at];
            const QString newTitle = title.isEmpty() ? match.title() : title;
            const std::optional<QString> rowAuthor =
                row.author && !row.author->empty() ? std::optional<QString>(QString::fromStdString(*row.author)) : std::nullopt;
            const std::optional<QString> newAuthor = rowAuthor ? rowAuthor : match.author();
            if (newTitle == match.title() && newAuthor == match.author()) continue;
            if (replaced[at]) continue;
            Book::Fields f;
            f.id = match.id();
            f.title = newTitle;
            f.isbn = match.isbn();
            f.summary = match.summary();
            f.author = newAuthor;
            f.owned = true;
            f.isPrivate = false;
            if (row.coverUrl) {
                f.coverUrl = QString::fromStdString(*row.coverUrl);
            } else {
                f.coverUrl = match._rebaseLocal(CoverUrlResolver::resolveForLocal(match.coverUrl(), match.isbn()));
            }
            merged[at] = Book(std::move(f));
            replaced[at] = true;
            changedAny = true;
        }
        if (changedAny) {
            catalogueLog(QStringLiteral("Hub catalog: enriched to %1 books (was %2)").arg(merged.size()).arg(_s.books.size()));
            applyBooks(std::move(merged));
            _s.lastSynced = nowText();
            _s.isRefreshing = false;
            commit();
        } else {
            catalogueLog(QStringLiteral("Hub catalog: no changes (%1 entries, %2 books)").arg(rows.size()).arg(_s.books.size()));
        }
    } catch (...) {
        if (!self || gone()) co_return;
        catalogueLog(QStringLiteral("Hub catalog refresh failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>> PeerCatalogueEngine::backfillLibraryUuid() {
    QPointer<PeerCatalogueEngine> self(this);
    // Only an address known to be the peer's: a local-network candidate not yet confirmed
    // would name its own UUID, which must not become the peer's.
    std::optional<QString> address;
    if (_s.lanUrl && _s.lanValidated) {
        address = _s.lanUrl;
    } else if (!_in.peerUrl.startsWith(QLatin1String("relay://"))) {
        address = _in.peerUrl;
    }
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

// ---- The relay ----------------------------------------------------------------------------------

void PeerCatalogueEngine::adoptRelayUuid(const QString& uuid, const char* prefix) {
    catalogueLog(QLatin1String(prefix) + QStringLiteral(" peer library_uuid updated: %1 -> %2").arg(orNullText(effectiveNodeId()), uuid));
    _s.libraryUuid = uuid;
}

QCoro::Task<> PeerCatalogueEngine::tryRelaySync(bool isManualSync) {
    if (_s.isRelayLoading) co_return;
    QPointer<PeerCatalogueEngine> self(this);
    setRelayLoading(true);
    try {
        co_await _relay.logRelayStatus();
        if (!self || gone()) co_return;
        const int peerId = _in.peerId;
        const std::optional<PeerManifest> manifest = co_await _catalogues.requestPeerManifest(peerId);
        if (!self || gone()) co_return;
        if (manifest) {
            if (manifest->peerUnreachable) {
                catalogueLog(QStringLiteral("Relay: peer %1 unreachable (mailbox expired), stopping relay sync").arg(peerId));
                setRelayLoading(false);
                co_return;
            }
            if (!manifest->libraryUuid.isEmpty() && manifest->libraryUuid != effectiveNodeId()) {
                adoptRelayUuid(manifest->libraryUuid, "Relay:");
                if (peerId >= 1) {
                    try {
                        const QString uuid = manifest->libraryUuid;
                        const bool changedUuid = co_await _peers.updatePeerLibraryUuid(peerId, uuid);
                        if (!self || gone()) co_return;
                        catalogueLog(QStringLiteral("[ADR-030] peer=%1 library_uuid persisted (changed=%2)")
                                         .arg(peerId)
                                         .arg(changedUuid ? QStringLiteral("true") : QStringLiteral("false")));
                    } catch (...) {
                        if (!self || gone()) co_return;
                        catalogueLog(QStringLiteral("[ADR-030] peer=%1 failed to persist library_uuid: %2")
                                         .arg(peerId)
                                         .arg(errorText(std::current_exception())));
                    }
                }
                run(refreshFromHubCatalog());
            }
            if (manifest->catalogHash && !_s.books.isEmpty() &&
                preferences().getString(catalogHashKey(peerId)) == manifest->catalogHash) {
                catalogueLog(QStringLiteral("Relay: catalog unchanged (hash match), skipping re-fetch"));
                setRelayLoading(false, true);
                co_return;
            }
            co_await fetchRelayPages(*manifest);
            co_return;
        }
        catalogueLog(QStringLiteral("Relay: manifest pending, starting adaptive polling"));
        startAdaptivePolling(isManualSync);
    } catch (...) {
        if (!self || gone()) co_return;
        catalogueLog(QStringLiteral("Relay sync failed: ") + errorText(std::current_exception()));
        setRelayLoading(false);
    }
}

void PeerCatalogueEngine::startAdaptivePolling(bool isManualSync) {
    if (gone()) return;
    _pollingTimer.reset();
    _pollInFlight = false;
    _pollTicks = 0;
    _pollManual = isManualSync;
    _pollDeadline = _deps.now().addSecs(isManualSync ? kManualPollDeadline.count() : kAutomaticPollDeadline.count());
    QPointer<PeerCatalogueEngine> self(this);
    _pollingTimer = _deps.startTicker(kPollPeriod, [self] {
        if (self) self->run(self->pollTick());
    });
}

QCoro::Task<> PeerCatalogueEngine::pollTick() {
    QPointer<PeerCatalogueEngine> self(this);
    if (gone() || _deps.now() > _pollDeadline) {
        _pollingTimer.reset();
        if (!gone()) {
            catalogueLog(QStringLiteral("Relay: polling timed out after ~%1min (wall-clock)").arg(_pollManual ? 3 : 1));
            setRelayLoading(false);
        }
        co_return;
    }
    if (_pollInFlight) {
        catalogueLog(QStringLiteral("Relay: skipping poll tick (previous request still in flight)"));
        co_return;
    }
    const int tick = ++_pollTicks;
    _pollInFlight = true;
    try {
        co_await _relay.pollRelayNow();
        if (!self) co_return;
        const int peerId = _in.peerId;
        const std::optional<PeerManifest> manifest = co_await _catalogues.requestPeerManifest(peerId);
        if (!self) co_return;
        if (manifest && !gone()) {
            if (manifest->peerUnreachable) {
                catalogueLog(QStringLiteral("Relay: peer %1 unreachable, stopping adaptive polling at tick %2").arg(peerId).arg(tick));
                _pollingTimer.reset();
                _pollInFlight = false;
                setRelayLoading(false);
                co_return;
            }
            catalogueLog(QStringLiteral("Relay: manifest received at poll tick %1").arg(tick));
            _pollingTimer.reset();
            if (!manifest->libraryUuid.isEmpty() && manifest->libraryUuid != effectiveNodeId()) {
                adoptRelayUuid(manifest->libraryUuid, "Relay poll:");
                run(refreshFromHubCatalog());
            }
            co_await fetchRelayPages(*manifest);
            if (!self) co_return;
        }
    } catch (...) {
        if (!self) co_return;
    }
    _pollInFlight = false;
}

QCoro::Task<> PeerCatalogueEngine::fetchRelayPages(PeerManifest manifest) {
    QPointer<PeerCatalogueEngine> self(this);
    const int peerId = _in.peerId;
    const int64_t total = manifest.total;
    _s.relayTotalBooks = total;
    commit();
    if (total == 0) {
        setRelayLoading(false);
        co_return;
    }
    if (!manifest.previewBooks.isEmpty() && _s.books.isEmpty()) {
        const qsizetype count = manifest.previewBooks.size();
        applyBooks(manifest.previewBooks);
        _s.isLoading = false;
        _s.isHubSnapshot = false;
        _s.lastSynced = nowText();
        commit();
        catalogueLog(QStringLiteral("Relay: showing %1 preview books from manifest").arg(count));
    }
    QList<Book> collected;
    bool complete = false;
    std::optional<int64_t> cursor;
    while (!gone()) {
        std::optional<PeerPage> page;
        for (int attempt = 1; attempt <= kRelayPageAttempts; ++attempt) {
            const int64_t at = cursor.value_or(0);
            page = co_await _catalogues.requestPeerPage(peerId, at);
            if (!self) co_return;
            if (page || attempt == kRelayPageAttempts || gone()) break;
            catalogueLog(QStringLiteral("Relay: page cursor=%1 timed out, retrying (%2/%3)")
                             .arg(orNullText(cursor ? std::optional<QString>(QString::number(*cursor)) : std::nullopt))
                             .arg(attempt)
                             .arg(kRelayPageAttempts - 1));
            try {
                co_await _relay.pollRelayNow();
            } catch (...) {
            }
            if (!self) co_return;
        }
        if (!page) {
            catalogueLog(QStringLiteral("Relay: page cursor=%1 failed after retries, stopping")
                             .arg(orNullText(cursor ? std::optional<QString>(QString::number(*cursor)) : std::nullopt)));
            break;
        }
        collected.append(page->books);
        complete = total >= 1 && collected.size() >= total;
        if (!gone()) {
            applyBooks(collected);
            _s.relayLoadedCount = static_cast<int>(collected.size());
            _s.isLoading = false;
            _s.isHubSnapshot = false;
            _s.lastSynced = nowText();
            if (complete) {
                _s.isRelayLoading = false;
                _s.relaySynced = true;
            }
            commit();
        }
        if (complete) break;
        if (!page->nextCursor || page->books.isEmpty()) break;
        cursor = page->nextCursor;
    }
    const bool full = collected.size() >= total;
    bool cached = false;
    if (offlineCaching() && !collected.isEmpty()) {
        try {
            co_await _catalogues.cachePeerBooks(peerId, collected, full);
            cached = true;
        } catch (...) {
        }
        if (!self) co_return;
    }
    // The hash stands for the whole catalogue: kept only once all of it is stored here, or the
    // next visit would take a half-loaded (or never stored) copy for an unchanged one.
    if (manifest.catalogHash && full && cached) {
        preferences().setString(catalogHashKey(peerId), *manifest.catalogHash);
    }
    if (_s.pendingDeltaCursor && cached && peerId >= 1) {
        const int64_t pending = *_s.pendingDeltaCursor;
        try {
            co_await _catalogues.setPeerDeltaCursor(peerId, pending);
            if (!self) co_return;
            catalogueLog(QStringLiteral("[DELTA-RESET] peer=%1 cursor persisted=%2 (reset loop broken, next sync will be a delta)").arg(peerId).arg(pending));
        } catch (...) {
            if (!self) co_return;
            catalogueLog(QStringLiteral("[DELTA-RESET] peer=%1 failed to persist cursor %2: %3 (next visit will retry the reset cycle)")
                             .arg(peerId)
                             .arg(pending)
                             .arg(errorText(std::current_exception())));
        }
        _s.pendingDeltaCursor.reset();
    }
    if (!gone()) {
        setRelayLoading(false, !collected.isEmpty());
        if (!collected.isEmpty()) emit notice(QStringLiteral("library_synced"), false, QString());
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
            catalogueLog(QStringLiteral("mDNS: discarding invalid LAN candidate"));
            _s.lanUrl.reset();
            _s.libraryUuid.reset();
            if (_in.peerUrl.startsWith(QLatin1String("relay://"))) _s.isOnline = false;
        }
    }
    if (_s.isSyncing) co_return;
    if (_s.isOnline) {
        setSyncing(true);
        try {
            const QString url = effectiveUrl();
            Page first = co_await livePage(url, 0);
            if (!self || gone()) co_return;
            _s.isSyncing = false;
            showFirstPage(std::move(first));
            if (showFeedback) emit notice(QStringLiteral("library_synced"), false, QString());
            if (_s.hasMore) run(loadAllRemainingBooks());
            if (offlineCaching()) {
                run([](PeerSyncBackend& net, QString peer) -> QCoro::Task<> {
                    try {
                        co_await net.syncPeer(std::move(peer), false);
                        catalogueLog(QStringLiteral("Background cache sync completed"));
                    } catch (...) {
                        catalogueLog(QStringLiteral("Background cache sync failed (peer may not allow caching): ") +
                                     errorText(std::current_exception()));
                    }
                }(_sync, url));
            }
        } catch (...) {
            if (!self || gone()) co_return;
            const QString error = errorText(std::current_exception());
            catalogueLog(QStringLiteral("Sync failed: ") + error);
            _s.isOnline = false;
            setSyncing(false);
            if (showFeedback) emit notice(QStringLiteral("sync_failed"), true, error);
        }
        co_return;
    }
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
    if (_in.peerUrl.startsWith(QLatin1String("relay://")) && _in.hasRelayCredentials) run(tryRelaySync(showFeedback));
}

QCoro::Task<> PeerCatalogueEngine::deltaSyncThenReload(int peerId, bool fallbackOnFailure) {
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
        outcome = PeerDeltaOutcome::failed(QStringLiteral("error:threw:") + errorText(std::current_exception()));
    }
    if (!self) co_return;
    const QString said = outcome.coreText();
    catalogueLog(QStringLiteral("[DELTA-OUTCOME] peer=%1 outcome=%2").arg(peerId).arg(said));
    if (gone()) co_return;
    switch (outcome.kind) {
        case PeerDeltaOutcome::Kind::Applied:
            break;
        case PeerDeltaOutcome::Kind::ResetRequired:
            if (outcome.cursor) {
                _s.pendingDeltaCursor = outcome.cursor;
                catalogueLog(QStringLiteral("[DELTA-RESET] peer=%1 stashed pending cursor=%2 (will be persisted after successful legacy sync)")
                                 .arg(peerId)
                                 .arg(*outcome.cursor));
            }
            // The copy is of no use until it is read again in full, whoever asked.
            fallbackOnFailure = true;
            [[fallthrough]];
        case PeerDeltaOutcome::Kind::Unchanged:
        case PeerDeltaOutcome::Kind::Failed:
            if (fallbackOnFailure) {
                catalogueLog(QStringLiteral("PeerBookList: delta not applied (outcome=%1), running legacy sync").arg(said));
                run(syncBooks(false));
            } else {
                catalogueLog(QStringLiteral("PeerBookList: delta not applied (outcome=%1), skipping legacy (background trigger, peer may be offline)")
                                 .arg(said));
            }
            co_return;
    }
    catalogueLog(QStringLiteral("PeerBookList: reloading from cache (delta applied=true, fallbackOnFailure=%1, _books.length=%2)")
                     .arg(fallbackOnFailure ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(_s.books.size()));
    const QString failure = QStringLiteral("PeerBookList: cache reload after delta failed: ");
    std::optional<PeerCatalogue> cached = co_await readStoredCopy(failure);
    if (!self || gone()) co_return;
    if (!cached) {
        if (fallbackOnFailure) run(syncBooks(false));
        co_return;
    }
    if (cached->books.isEmpty() && !_s.books.isEmpty()) {
        catalogueLog(QStringLiteral("[DEBUG-CATALOG] cache reload skipped: empty cache would wipe %1 displayed books").arg(_s.books.size()));
        co_return;
    }
    showStored(std::move(*cached));
}

void PeerCatalogueEngine::subscribeCatalogChanges() {
    _catalogSubscription.reset();
    QPointer<PeerCatalogueEngine> self(this);
    try {
        _catalogSubscription = _catalogues.subscribeCatalogChanges(
            [self](PeerCatalogueChange change) {
                if (self) self->onCatalogChange(change.peerId, change.peerLibraryUuid);
            },
            [](QString error) { catalogueLog(QStringLiteral("PeerBookList: catalog change stream error: ") + error); });
    } catch (...) {
        // HTTP mode, or no core: the catalogue works without the core's events.
    }
}

void PeerCatalogueEngine::onCatalogChange(int peerId, const QString& peerLibraryUuid) {
    if (gone()) return;
    const bool byId = _in.peerId >= 1 && _in.peerId == peerId;
    const std::optional<QString> own = effectiveNodeId();
    const bool byUuid = own && !own->isEmpty() && !peerLibraryUuid.isEmpty() && *own == peerLibraryUuid;
    if (!byId && !byUuid) {
        catalogueLog(QStringLiteral("[DEBUG-CATALOG] EVENT DROPPED (no match)"));
        return;
    }
    if (_s.isSyncing || _s.isRelayLoading) {
        catalogueLog(QStringLiteral("[DEBUG-CATALOG] EVENT SKIPPED (sync already in flight)"));
        return;
    }
    catalogueLog(QStringLiteral("PeerBookList: catalog changed from peer %1 (uuid=%2), attempting delta sync (ADR-029)").arg(peerId).arg(peerLibraryUuid));
    run(deltaSyncThenReload(peerId, true));
}
