#pragma once

// Other libraries' catalogues with the core in this process: its change events, delta cursors
// and stored copies through the core itself; the live reads and the relay, which the core
// offers only over HTTP, through its local server.

#include <memory>

#include "backends/peer_catalogue_backend.h"

class FfiService;
class HttpPeerCatalogueBackend;

class NativePeerCatalogueBackend final : public PeerCatalogueBackend {
public:
    NativePeerCatalogueBackend(FfiService& core, std::unique_ptr<HttpPeerCatalogueBackend> localServer);
    ~NativePeerCatalogueBackend() override;

    PEER_CATALOGUE_BACKEND_OVERRIDES

private:
    // The core reads the connected peer at `url` into its copy, which is then read; nothing
    // where it keeps no copy of that peer, could not read it or is still reading.
    QCoro::Task<std::optional<PeerCatalogue>> syncedPeerBooks(QString url);

    FfiService& _core;
    std::unique_ptr<HttpPeerCatalogueBackend> _localServer;
    // A read still waiting when the backends go (the window closed mid-read) must not touch them.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
