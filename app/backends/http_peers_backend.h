#pragma once

// The stored peers over HTTP: the core API through the transport (the configured core server in
// HTTP mode, which keeps the peer records as the local core does in native mode), and the peers
// themselves for what they say they are. NativePeersBackend is this over the local server, with
// what only the core in this process does.

#include <memory>

#include "backends/backends.h"
#include "backends/peers_backend.h"

class HttpPeersBackend : public PeersBackend {
public:
    explicit HttpPeersBackend(Backends::Send send) : _transport(std::move(send)) {}

    PEERS_BACKEND_OVERRIDES

protected:
    // The handshake with the library at `url` over the local network, with the relay fallback,
    // recorded through the transport.
    QCoro::Task<PeerConnection> connectLocalPeer(QString name, QString url, PeerIdentity identity);

private:
    // Through the transport, failures as BackendError (see http_backend::send).
    QCoro::Task<HttpResponse> _send(HttpRequest request, QString what);
    // Nothing once the relay took the request; else why it was not delivered. Fails only with
    // an HttpError whose reply is the relay's 404 for an unknown mailbox (the peer's is gone).
    QCoro::Task<std::optional<QString>> _depositConnectionRequest(QString mailboxId, QString relayUrl, QString writeToken,
                                                                  std::optional<QString> inviteSecret);

    Backends::Send _transport;
    // What the peer reads last logged, so that a poll logs only a change. Shared with a read in
    // flight: it may end after this backend is gone.
    struct PeerLogMemo {
        int peers = -1;
        int pending = -1;
        int total = -1;
    };
    std::shared_ptr<PeerLogMemo> _peerLog = std::make_shared<PeerLogMemo>();
};
