/*
 * Runs one sync round over the peer list and remembers, per peer URL, how long a failing peer is
 * to be left alone. syncAllPeers fetches the peers, decides once for the round whether direct LAN
 * sync is to be skipped, then starts a syncOne task for each peer and awaits them all. syncOne
 * reads and updates the shared back-off table, so a result in one round decides whether the next
 * round asks that peer.
 */
#include "sync_service.h"

#include <exception>
#include <vector>

#include <QDebug>

#include "backends/peer_sync_backend.h"
#include "backends/peers_backend.h"
#include "platform/network_environment.h"

SyncService::SyncService(Dependencies deps) : _deps(std::move(deps)) {}

// The lambdas hold references to both backends, so these must outlive the service and its running
// tasks. The clock keeps its default.
SyncService::SyncService(PeersBackend& peers, PeerSyncBackend& sync, std::function<bool()> lanSyncAllowed,
                         std::function<bool(const QString& url)> isPeerLive) {
    _deps.getPeers = [&peers] { return peers.getPeers(); };
    _deps.syncPeer = [&sync](QString url, bool skipLan) { return sync.syncPeer(std::move(url), skipLan); };
    _deps.lanSyncAllowed = std::move(lanSyncAllowed);
    _deps.connectivityCheck = &SyncService::currentConnections;
    _deps.isPeerLive = std::move(isPeerLive);
    _deps.syncsUnasked = peers.reachesPeersItself();
}

QCoro::Task<QList<SyncService::ConnectionKind>> SyncService::currentConnections() {
    QList<ConnectionKind> kinds;
    for (const NetworkConnectionKind kind : NetworkEnvironment::current().connectionKinds()) {
        switch (kind) {
            case NetworkConnectionKind::Wifi: kinds.append(ConnectionKind::Wifi); break;
            case NetworkConnectionKind::Ethernet: kinds.append(ConnectionKind::Ethernet); break;
            case NetworkConnectionKind::Other: kinds.append(ConnectionKind::Other); break;
        }
    }
    co_return kinds;
}

int SyncService::delaySeconds(int attemptsBefore) {
    switch (attemptsBefore) {
        case 0: return 30;
        case 1: return 120;
        case 2: return 600;
        default: return 1800;
    }
}

// A peer that fails after this starts again at the 30 second wait.
void SyncService::resetAllBackoff() { _backoff.clear(); }

QCoro::Task<> SyncService::syncAllPeersUnasked() {
    if (!_deps.syncsUnasked) co_return;
    co_await syncAllPeers();
}

QCoro::Task<> SyncService::syncAllPeers() {
    try {
        // Named tasks: GCC 12 mishandles temporaries inside an awaited expression.
        QCoro::Task<QList<Peer>> listing = _deps.getPeers();
        const QList<Peer> peers = co_await listing;
        // One time serves the whole round, so waits count from its start and not from the moment a
        // request fails.
        const QDateTime now = _deps.now();
        bool onLan = true;
        try {
            QCoro::Task<QList<ConnectionKind>> check = _deps.connectivityCheck();
            const QList<ConnectionKind> kinds = co_await check;
            onLan = kinds.contains(ConnectionKind::Wifi) || kinds.contains(ConnectionKind::Ethernet);
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("SyncService: connectivity check failed (%1), assuming LAN available")
                                     .arg(QString::fromUtf8(e.what()));
            // An unknown network must not block syncing, so the LAN switch alone decides.
            onLan = true;
        }
        // Peers are still asked when this is true; syncPeer is only told to leave the LAN out.
        const bool skipLan = onLan ? !_deps.lanSyncAllowed() : true;
        if (!onLan) qInfo().noquote() << QStringLiteral("SyncService: not on WiFi/ethernet, skipping direct LAN sync");
        // Tasks start at once: all peers run side by side, then each is awaited.
        std::vector<QCoro::Task<>> running;
        for (const Peer& p : peers) {
            const QString name = p.name.isEmpty() ? p.url : p.name;
            running.push_back(syncOne(p.url, name, skipLan, now));
        }
        for (QCoro::Task<>& task : running) co_await task;
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("Failed to fetch peers for sync: %1").arg(QString::fromUtf8(e.what()));
    }
}

// The texts are taken by value because the coroutine outlives the loop pass that started it.
QCoro::Task<> SyncService::syncOne(QString url, QString name, bool skipLan, QDateTime now) {
    std::optional<PeerBackoff> before;
    if (const auto it = _backoff.constFind(url); it != _backoff.constEnd()) {
        before = *it;
        // A peer is due again at exactly the stored time.
        if (now < it->until) {
            if (!_deps.isPeerLive(url)) {
                qInfo().noquote() << QStringLiteral("Skipping peer %1 (backoff until %2)")
                                         .arg(name, it->until.toString(Qt::ISODate));
                co_return;
            }
            // The wait is dropped but its count lives on in `before`, so another failure continues
            // the sequence instead of restarting it.
            _backoff.remove(url);
        }
    }
    QString error;
    try {
        QCoro::Task<QString> request = _deps.syncPeer(url, skipLan);
        co_await request;
        _backoff.remove(url);
        qInfo().noquote() << QStringLiteral("Synced peer %1").arg(name);
        co_return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // First failure: 0 before, wait 30 s, 1 stored. The next finds 1, waits 120 s and stores 2;
    // from the fourth on the wait stays at 1800 s.
    const int attempts = before ? before->attempts : 0;
    const int delay = delaySeconds(attempts);
    _backoff.insert(url, PeerBackoff{attempts + 1, now.addSecs(delay)});
    qInfo().noquote() << QStringLiteral("Failed to sync peer %1 (attempt %2, next retry in %3s): %4")
                             .arg(name)
                             .arg(attempts + 1)
                             .arg(delay)
                             .arg(error);
}
