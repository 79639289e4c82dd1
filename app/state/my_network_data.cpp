/*
 * Builds the lists of the network tab by merging contacts, peers, hub follows and libraries
 * announced on the local network. start() shows the lists cached by the last load, begins a fresh
 * load and runs two timers: one compares announcements with the loaded lists, the other syncs the
 * peers and reloads. A finished load stores its lists, caches them, signals the change and then
 * probes which libraries are reachable. stop() raises the session number, and loads and probes
 * begun under an earlier number give up at their next check.
 */
#include "state/my_network_data.h"

#include <QDebug>
#include <QPointer>

#include "backends/peer_sync_backend.h"
#include "backends/peers_backend.h"
#include "models/peer.h"
#include "platform/http_types.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/network_relations.h"

namespace {

// The lists of the last load, for the next view of the tab.
struct MyNetworkCaches {
    QList<NetworkMember> borrowers;
    QList<LibraryRelation> relations;
    QList<DiscoveredPeer> localPeers;
    QList<Contact> knownLibraries;
};

// One set for the whole process, created on first use. It outlives each MyNetworkData, which is
// how a new view can show lists at once.
MyNetworkCaches& myNetworkCaches() {
    static MyNetworkCaches caches;
    return caches;
}

void logNetworkLine(const QString& line) { qInfo().noquote() << line; }

// Runs a directory call nobody waits for; its failure is one log line.
QCoro::Task<> runLoggedDirectoryCall(QCoro::Task<> call, QString failurePrefix) {
    // The call is already running when it is handed over. Awaiting it here brings its exception to
    // this catch, since the spawner does not look at the result.
    try {
        co_await std::move(call);
    } catch (...) {
        logNetworkLine(failurePrefix + errorText(std::current_exception()));
    }
}

// A peer of the typed list as the core's peer record. The list never carries the relay write
// token, so relay credentials count as present when the relay address and mailbox are.
QJsonObject myNetworkPeerRecord(const Peer& peer) {
    QJsonObject record = peer.toJson();
    const bool relay = peer.relayUrl && !peer.relayUrl->isEmpty() && peer.mailboxId && !peer.mailboxId->isEmpty();
    // The word only marks the credentials as present; it is no token and cannot be used to write
    // to the relay.
    if (relay) record.insert(QStringLiteral("relay_write_token"), QStringLiteral("present"));
    return record;
}

}  // namespace

MyNetworkData::MyNetworkData(Dependencies deps, QObject* parent) : QObject(parent), _deps(std::move(deps)) {
    _localRefreshTimer.setInterval(_deps.localRefreshInterval);
    _syncTimer.setInterval(_deps.syncInterval);
    connect(&_localRefreshTimer, &QTimer::timeout, this, &MyNetworkData::refreshLocalPeers);
    connect(&_syncTimer, &QTimer::timeout, this, [this] { zone::spawn(syncAndReload()); });
}

MyNetworkData::~MyNetworkData() { stop(); }

void MyNetworkData::clearCachesForTesting() { myNetworkCaches() = MyNetworkCaches(); }

void MyNetworkData::start() {
    if (_active) return;
    _active = true;
    const MyNetworkCaches& caches = myNetworkCaches();
    // Known libraries alone do not count as restored, so in that case the loading state is shown.
    const bool restored = !caches.relations.isEmpty() || !caches.borrowers.isEmpty() || !caches.localPeers.isEmpty();
    if (restored) {
        _borrowers = caches.borrowers;
        _relations = caches.relations;
        _localPeers = caches.localPeers;
        _knownLibraries = caches.knownLibraries;
        _isLoading = false;
        emit changed();
    }
    // With restored lists the load runs behind them without the loading state.
    zone::spawn(loadAll(!restored));
    _localRefreshTimer.start();
    _syncTimer.start();
}

void MyNetworkData::stop() {
    if (!_active) return;
    _active = false;
    // The flag alone would not do: if start() follows at once, _active is true again. A load begun
    // in session 3 then finds session 4 and stops, instead of writing beside the new load.
    ++_session;
    _localRefreshTimer.stop();
    _syncTimer.stop();
}

QList<DiscoveredPeer> MyNetworkData::discovered() const {
    return _deps.discoveredPeers ? _deps.discoveredPeers() : QList<DiscoveredPeer>();
}

QCoro::Task<> MyNetworkData::loadAll(bool showLoading) {
    if (!_active) co_return;
    QPointer<MyNetworkData> self(this);
    const int session = _session;
    // To be asked after every await before a member is touched. `self` comes first, so a destroyed
    // object is not read.
    const auto current = [&] { return self && self->_active && self->_session == session; };
    if (showLoading) {
        _isLoading = true;
        emit changed();
    }
    PeersBackend* records = _deps.peers;
    NetworkDirectory* directory = _deps.directory;
    try {
        std::optional<int> libraryId;
        if (_deps.libraryId) libraryId = co_await _deps.libraryId();
        if (!current()) co_return;

        // Contacts are optional to the result: a failure is logged and the merge goes on with
        // none.
        QList<Contact> contacts;
        try {
            if (_deps.contacts) contacts = co_await _deps.contacts(libraryId);
        } catch (...) {
            logNetworkLine(QStringLiteral("Error loading contacts: ") + errorText(std::current_exception()));
            contacts.clear();
        }
        if (!current()) co_return;

        QList<QJsonObject> peerRecords;
        // Starts as a copy of the known keys and is cleared once the peers have arrived, so a
        // failed call keeps the old keys.
        QHash<int, QString> peerKeys = _peerKeys;
        std::optional<QString> peersFailure;
        try {
            const QList<Peer> peers = co_await records->getPeers();
            peerKeys.clear();
            for (const Peer& peer : peers) {
                peerRecords.append(myNetworkPeerRecord(peer));
                if (peer.ed25519PublicKey && !peer.ed25519PublicKey->isEmpty()) peerKeys.insert(peer.id, *peer.ed25519PublicKey);
            }
        } catch (const HttpError& error) {
            peersFailure = error.response() ? QStringLiteral("getPeers returned %1, preserving existing peers")
                                                  .arg(error.response()->statusCode)
                                            : QStringLiteral("Error loading peers: ") + errorText(error);
        } catch (...) {
            peersFailure = QStringLiteral("Error loading peers: ") + errorText(std::current_exception());
        }
        // Tested before the fallback below, which reads _relations.
        if (!current()) co_return;
        if (peersFailure) {
            logNetworkLine(*peersFailure);
            // The peers shown so far are turned back into records. Without this, one failed call
            // would empty the peers out of the merged lists.
            peerRecords = network_relations::peerRecordsOf(_relations);
        }
        _peersFailed = peersFailure.has_value();

        if (directory) {
            try {
                // The configuration comes first because registered() is asked right after it. A
                // failure in this block is logged, and the follows are still loaded.
                co_await directory->loadConfig();
                // A view that ended meanwhile registers nothing and publishes nothing.
                if (!current()) co_return;
                if (!directory->registered()) co_await directory->ensureRegistered();
                if (!current()) co_return;
                if (directory->registered()) {
                    const QString name = _deps.libraryName ? _deps.libraryName() : QString();
                    // Publishing and the catalog sync are not awaited, so a slow hub does not hold
                    // back the lists.
                    zone::spawn(runLoggedDirectoryCall(directory->ensureKeysPublished(name),
                                                       QStringLiteral("Error publishing keys: ")));
                    zone::spawn(runLoggedDirectoryCall(directory->syncCatalogIfDirty(),
                                                       QStringLiteral("Error syncing catalog: ")));
                }
            } catch (...) {
                logNetworkLine(QStringLiteral("Error loading hub config: ") + errorText(std::current_exception()));
            }
            if (!current()) co_return;
            try {
                co_await directory->loadFollowing();
            } catch (...) {
                logNetworkLine(QStringLiteral("Error loading follows: ") + errorText(std::current_exception()));
            }
            if (!current()) co_return;
            zone::spawn(runLoggedDirectoryCall(directory->loadPendingRequests(),
                                               QStringLiteral("Error loading pending requests: ")));
        }

        network_relations::Sources sources;
        sources.contacts = contacts;
        sources.peers = peerRecords;
        sources.discovered = discovered();
        if (directory) {
            sources.directory.following = directory->following();
            sources.directory.avatarConfigFor = [directory](const QString& id) { return directory->avatarConfigFor(id); };
            sources.directory.displayNameFor = [directory](const QString& id) { return directory->displayNameFor(id); };
            sources.directory.customFollowName = [directory](const QString& id) { return directory->customFollowName(id); };
        }
        const network_relations::Lists lists = network_relations::merge(sources);
        // From here to the signal there is no await, so listeners see lists and lookup maps from
        // the same merge. refreshLocalPeers() measures later announcements against these maps.
        _peerLibraryUuids = lists.peerLibraryUuids;
        _peerHosts = lists.peerHosts;
        _peerKeys = peerKeys;
        _borrowers = lists.borrowers;
        _relations = lists.relations;
        _localPeers = lists.localPeers;
        _knownLibraries = lists.knownLibraries;
        _isLoading = false;
        _lastRefresh = _deps.now ? _deps.now() : QDateTime::currentDateTime();
        myNetworkCaches() = MyNetworkCaches{_borrowers, _relations, _localPeers, _knownLibraries};
        emit changed();
        // Probing starts after the signal: rows appear first, and their online marks follow one by
        // one.
        zone::spawn(checkPeersConnectivity(_relations));
    } catch (...) {
        logNetworkLine(QStringLiteral("Error loading network: ") + errorText(std::current_exception()));
        // Reached for instance when the library id cannot be read. The old lists stay and just the
        // loading state ends, provided this session is still current.
        if (current()) {
            _isLoading = false;
            emit changed();
        }
    }
}

// Takes the list by value, since _relations may be replaced while the probes run. Relations with
// no address or a relay address cannot be probed directly; they are marked offline together under
// a single signal.
QCoro::Task<> MyNetworkData::checkPeersConnectivity(QList<LibraryRelation> relations) {
    QHash<QString, bool> batch;
    for (const LibraryRelation& relation : relations) {
        const std::optional<QString> url = relation.member() ? relation.member()->url() : std::nullopt;
        if (!url || url->isEmpty() || url->startsWith(QLatin1String("relay://"))) {
            batch.insert(relation.nodeId(), false);
            continue;
        }
        zone::spawn(probe(relation.nodeId(), *url));
    }
    if (!batch.isEmpty() && _active) {
        for (auto it = batch.cbegin(); it != batch.cend(); ++it) _onlineByNode.insert(it.key(), it.value());
        emit changed();
    }
    co_return;
}

// The strings are copies held by the coroutine, because the caller's relation may be gone before
// the answer comes.
QCoro::Task<> MyNetworkData::probe(QString nodeId, QString url) {
    QPointer<MyNetworkData> self(this);
    const int session = _session;
    const bool online = co_await _deps.peerSync->checkPeerConnectivity(url, _deps.probeTimeoutMs);
    if (!self || !_active || _session != session) co_return;
    _onlineByNode.insert(nodeId, online);
    emit changed();
}

// Works on announcements already received and makes no core call of its own, except through the
// address upgrades it spawns.
void MyNetworkData::refreshLocalPeers() {
    if (!_active) return;
    const QList<DiscoveredPeer> seen = discovered();
    const QList<DiscoveredPeer> visible = network_relations::visibleLocalPeers(seen, _peerLibraryUuids, _peerHosts);
    bool renamed = false;
    const QList<LibraryRelation> named = network_relations::withAnnouncedNames(_relations, seen, &renamed);
    for (const network_relations::UrlUpgrade& upgrade : network_relations::urlUpgrades(_relations, seen, _urlUpdatesInFlight)) {
        // Marked before the spawn, so the next tick finds the peer in flight and does not begin a
        // second upgrade for it.
        _urlUpdatesInFlight.insert(upgrade.peerId);
        // A peer without a stored key yields an empty string here, which upgradeUrl() turns into
        // no key.
        zone::spawn(upgradeUrl(upgrade.peerId, upgrade.relationName, upgrade.newUrl, upgrade.reason,
                               upgrade.announcedLibraryId, upgrade.libraryUuid, _peerKeys.value(upgrade.peerId)));
    }
    // Same count, same hosts and no new name: nothing is signalled, which keeps the timer from
    // redrawing an unchanged tab.
    if (visible.size() == _localPeers.size() && network_relations::sameHosts(visible, _localPeers) && !renamed) return;
    _localPeers = visible;
    if (renamed) _relations = named;
    emit changed();
}

QCoro::Task<> MyNetworkData::upgradeUrl(int peerId, QString relationName, QString newUrl, QString reason,
                                        std::optional<QString> announcedLibraryId, std::optional<QString> libraryUuid,
                                        std::optional<QString> ed25519Key) {
    QPointer<MyNetworkData> self(this);
    // Copied before the first await. The rest of the method goes on even when the view is gone,
    // and must not reach these through `this`.
    PeersBackend* peers = _deps.peers;
    const int timeoutMs = _deps.upgradeProbeTimeoutMs;
    const QString quoted = QLatin1Char('"') + relationName + QLatin1Char('"');
    const QString attempt = QStringLiteral("mDNS: ") + reason + QLatin1Char(' ') + quoted + QStringLiteral(" → ") + newUrl;
    const bool reachable = co_await _deps.peerSync->checkPeerConnectivity(newUrl, timeoutMs);
    if (!reachable) {
        logNetworkLine(attempt + QStringLiteral(" SKIPPED (unreachable)"));
        co_return;
    }
    logNetworkLine(attempt);
    // An announcement is anyone's word: the address replaces the stored one only once the
    // library there shows the peer's UUID and key. A refused address stays refused for the view.
    if (ed25519Key && ed25519Key->isEmpty()) ed25519Key.reset();
    const std::optional<PeerIdentity> identity = co_await peers->fetchPeerIdentity(newUrl);
    // At least one of UUID and key must be known, and each known one must match. With both known,
    // an equal UUID and a different key is refused; with just the UUID known, its match is enough;
    // with neither, nothing can be shown and the address is refused.
    const bool proven = identity && (libraryUuid || ed25519Key) &&
                        (!libraryUuid || identity->libraryUuid == libraryUuid) &&
                        (!ed25519Key || identity->ed25519PublicKey == ed25519Key);
    if (!proven) {
        logNetworkLine(QStringLiteral("mDNS: ") + reason + QStringLiteral(" refused for ") + quoted + QStringLiteral(": ") +
                       newUrl + QStringLiteral(" did not prove to be this library"));
        co_return;
    }
    try {
        // Done even if the view has ended meanwhile, since the stored address belongs to the peer
        // and not to the view.
        co_await peers->updatePeerUrl(peerId, newUrl, announcedLibraryId);
    } catch (...) {
        logNetworkLine(QStringLiteral("mDNS: ") + reason + QStringLiteral(" failed for ") + quoted + QStringLiteral(": ") +
                       errorText(std::current_exception()));
        // In this method the one exit that releases the peer, so a later tick may try the upgrade
        // again.
        if (self) _urlUpdatesInFlight.remove(peerId);
        co_return;
    }
    logNetworkLine(QStringLiteral("mDNS: ") + reason + QStringLiteral(" persisted for ") + quoted);
    if (self && _active) co_await loadAll();
}

QCoro::Task<> MyNetworkData::syncAndReload() {
    if (!_active) co_return;
    QPointer<MyNetworkData> self(this);
    if (_deps.syncAllPeers) co_await _deps.syncAllPeers();
    // A sync can take long enough for the tab to be closed, so both are tested again before the
    // reload.
    if (!self || !_active) co_return;
    co_await loadAll();
}

// The awaited part ends with the first reload. The sync then runs in the background, and
// `syncDone` is called once the second reload has been started, not finished; it is not called
// when the view has ended.
QCoro::Task<> MyNetworkData::pullToRefresh(std::function<void()> syncDone) {
    if (!_active) co_return;
    QPointer<MyNetworkData> self(this);
    // Dropped before the load, so the merge does not take its names from the old cache.
    if (_deps.directory) _deps.directory->invalidateNameCache();
    co_await loadAll();
    if (!self || !_active) co_return;
    if (_deps.resetAllBackoff) _deps.resetAllBackoff();
    // Captures nothing: the closure is gone when pullToRefresh() returns, while parameters live in
    // the coroutine's own frame.
    const auto syncThenReload = [](QPointer<MyNetworkData> data, std::function<QCoro::Task<>()> sync,
                                   std::function<void()> done) -> QCoro::Task<> {
        if (sync) co_await sync();
        if (!data || !data->_active) co_return;
        zone::spawn(data->loadAll());
        if (done) done();
    };
    zone::spawn(syncThenReload(self, _deps.syncAllPeers, std::move(syncDone)));
}

void MyNetworkData::onDirectoryChanged() {
    if (!_active || !_deps.directory) return;
    NetworkDirectory& directory = *_deps.directory;
    bool renamed = false;
    QList<LibraryRelation> relations;
    for (const LibraryRelation& relation : std::as_const(_relations)) {
        if (relation.follow()) {
            // A followed library that is also a member is renamed only by the user's own follow
            // name; one without a member takes the directory's display name.
            const std::optional<QString> wanted =
                relation.member() ? directory.customFollowName(relation.nodeId()) : directory.displayNameFor(relation.nodeId());
            if (wanted && *wanted != relation.name()) {
                relations.append(relation.withDisplayName(*wanted));
                renamed = true;
                continue;
            }
        }
        // Untouched relations are copied in their place, so a rename does not change the order.
        relations.append(relation);
    }
    // Directory changes that alter no name shown here end without a signal.
    if (!renamed) return;
    _relations = relations;
    emit changed();
}
