/*
 * Polls the peers backend for pending connection requests and compares the full peer list with the
 * last one to find newcomers. The constructor, the timer and the relay nudges all lead to
 * refresh(), which updates the pending list and count and then runs detectNewPeers(). Both are
 * coroutines that may outlive the object, so they check a QPointer after each backend read before
 * touching members. Backend failures are logged and leave the earlier state in place.
 */
#include "state/pending_peers_provider.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>

#include "backends/lending_backend.h"
#include "backends/peers_backend.h"
#include "models/peer.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

PendingPeersProvider::PendingPeersProvider(PeersBackend& peers, LendingBackend* nudges,
                                           std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent), _peerRecords(peers) {
    zone::spawn(refresh());
    _timer.setInterval(pollInterval);
    connect(&_timer, &QTimer::timeout, this, [this] { zone::spawn(refresh()); });
    _timer.start();
    if (nudges) subscribeToNudges(*nudges);
}

// Defined here because the header only forward-declares RelayNudgeSubscription, and the unique_ptr
// needs the complete type to delete it.
PendingPeersProvider::~PendingPeersProvider() = default;

void PendingPeersProvider::dispose() {
    // Refuses new refreshes; one already waiting on the backend still runs to its end.
    _disposed = true;
    _timer.stop();
    _nudges.reset();
}

void PendingPeersProvider::subscribeToNudges(LendingBackend& nudges) {
    _nudges.reset();
    try {
        _nudges = nudges.subscribeRelayNudges(
            [self = QPointer<PendingPeersProvider>(this)] {
                if (self && !self->_disposed) zone::spawn(self->refresh());
            },
            [](const QString& error) { qWarning().noquote() << QStringLiteral("PendingPeersProvider: nudge stream error: ") + error; });
    } catch (...) {
        qWarning().noquote() << QStringLiteral("PendingPeersProvider: failed to subscribe to nudge stream: ") +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<> PendingPeersProvider::refresh() {
    QPointer<PendingPeersProvider> self(this);
    if (_disposed) co_return;
    try {
        const QList<Peer> pending = co_await _peerRecords.readPendingPeers();
        if (!self) co_return;
        QJsonArray peers;
        for (const Peer& peer : pending) peers.append(peer.toJson());
        // The list is replaced at each good read, while changed() follows the count alone.
        _peers = peers;
        if (int(peers.size()) != _count) {
            _count = int(peers.size());
            emit changed();
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("PendingPeersProvider: Error fetching pending peers: ") +
                                    errorText(std::current_exception());
    }
    // Reached after a failed pending read too, since the peer list is a separate request.
    if (!self) co_return;
    co_await detectNewPeers();
}

// With {1, 2} known and 2 and 5 read, 5 is announced and {2, 5} becomes the known set. Without a
// callback nothing is read, so the seeding waits for the first look that has one.
QCoro::Task<> PendingPeersProvider::detectNewPeers() {
    if (!newPeerCallback()) co_return;
    QPointer<PendingPeersProvider> self(this);
    try {
        const QList<Peer> peers = co_await _peerRecords.getPeers();
        if (!self) co_return;
        QList<int> ids;
        QSet<int> idSet;
        for (const Peer& peer : peers) {
            // A row without an id of its own reads as 0: nothing to tell it by.
            if (peer.id <= 0) continue;
            // The list keeps the backend's order for the announcements and the set drops
            // duplicates.
            if (!idSet.contains(peer.id)) ids.append(peer.id);
            idSet.insert(peer.id);
        }
        if (!_seeded) {
            _knownPeerIds = idSet;
            _seeded = true;
            co_return;
        }
        const QSet<int> known = _knownPeerIds;
        // Stored before the callbacks run, so one that throws does not cause the same peers to be
        // announced at the next poll.
        _knownPeerIds = idSet;
        for (const int id : std::as_const(ids)) {
            if (known.contains(id)) continue;
            for (const Peer& peer : peers) {
                if (peer.id != id) continue;
                // Asked again for each peer, as an earlier call may have cleared the callback.
                if (newPeerCallback()) newPeerCallback()(peer.toJson());
                break;
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("PendingPeersProvider: Error detecting new peers: ") +
                                    errorText(std::current_exception());
    }
}
