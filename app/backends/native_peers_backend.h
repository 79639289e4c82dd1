#pragma once

// The peers where the core runs in this process: the local server's peer routes, the handshake
// made from here, no directory search (this library finds others through the hub), and the
// core's own record of a peer's UUID.

#include "backends/http_peers_backend.h"

class NativePeersBackend final : public HttpPeersBackend {
public:
    using HttpPeersBackend::HttpPeersBackend;

    bool reachesPeersItself() const override { return true; }
    QCoro::Task<PeerConnection> connectPeer(QString name, QString url, PeerIdentity identity) override;
    QCoro::Task<QList<Peer>> searchPeers(QString query) override;
    QCoro::Task<bool> updatePeerLibraryUuid(int peerId, QString libraryUuid) override;
};
