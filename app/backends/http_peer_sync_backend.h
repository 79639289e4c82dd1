#pragma once

// The sync with one peer over HTTP, in both modes. Behind a core server, the server syncs by
// the peer's URL; where the core runs in this process (`bothWays`), the peer is first asked over
// the local network to read this library, then the local server reads the peer.

#include "backends/backends.h"
#include "backends/peer_sync_backend.h"

class HttpPeerSyncBackend final : public PeerSyncBackend {
public:
    HttpPeerSyncBackend(Backends::Send send, bool bothWays) : _transport(std::move(send)), _bothWays(bothWays) {}

    PEER_SYNC_BACKEND_OVERRIDES

private:
    QCoro::Task<QString> syncOnServer(QString url);
    QCoro::Task<QString> syncBothWays(QString url, bool skipLan);
    QCoro::Task<HttpResponse> _send(HttpRequest request, QString what);

    Backends::Send _transport;
    bool _bothWays;
};
