/*
 * Fetches the waiting peers, keeps them as JSON with their count, and hands each numeric id to the
 * callback once in the provider's lifetime.
 */
#include "providers/pending_peers_provider.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>

#include "backends/network_backend.h"
#include "models/peer.h"

PendingPeersProvider::PendingPeersProvider(NetworkBackend& network, QObject* parent) : QObject(parent), _network(network) {}

QCoro::Task<> PendingPeersProvider::refresh() {
    QPointer<PendingPeersProvider> self(this);
    const QList<Peer> pending = co_await _network.getPendingPeers();
    if (!self) co_return;
    QJsonArray peers;
    for (const Peer& peer : pending) peers.append(peer.toJson());
    _peers = peers;
    if (int(peers.size()) != _count) {
        _count = int(peers.size());
        emit changed();
    }
    for (const QJsonValue& value : std::as_const(peers)) {
        const QJsonObject peer = value.toObject();
        const QJsonValue id = peer.value(QStringLiteral("id"));
        // The id is noted before the callback runs, so a refresh started from there does not
        // report the same peer again.
        if (!id.isDouble() || _seen.contains(id.toInt())) continue;
        _seen.insert(id.toInt());
        if (newPeerCallback()) newPeerCallback()(peer);
        if (!self) co_return;
    }
}
