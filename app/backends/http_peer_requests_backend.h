#pragma once

// The borrow requests over HTTP, in both modes: the configured core server's, or the local
// server's where the core runs in this process (it keeps them only there).

#include "backends/backends.h"
#include "backends/peer_requests_backend.h"

class HttpPeerRequestsBackend final : public PeerRequestsBackend {
public:
    explicit HttpPeerRequestsBackend(Backends::Send send) : _transport(std::move(send)) {}

    PEER_REQUESTS_BACKEND_OVERRIDES

private:
    QCoro::Task<HttpResponse> _send(HttpRequest request, QString what);

    Backends::Send _transport;
};
