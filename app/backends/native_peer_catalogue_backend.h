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

    QCoro::Task<PeerCatalogue> getPeerBooksByUrl(QString url) override;
    QCoro::Task<PeerCatalogue> getPeerBooksPage(QString url, int page) override;
    QCoro::Task<PeerCatalogue> getPeerBooksDelta(QString url) override;
    QCoro::Task<PeerCatalogue> getCachedPeerBooks(QString url) override;
    QCoro::Task<> cleanupStalePeerBooksCache() override;
    QCoro::Task<> cachePeerBooks(int peerId, QList<Book> books, bool isFullSnapshot) override;
    QCoro::Task<PeerDeltaOutcome> tryPeerCatalogDelta(int peerId) override;
    QCoro::Task<> setPeerDeltaCursor(int peerId, int64_t cursor) override;
    std::unique_ptr<PeerCatalogueChangeSubscription> subscribeCatalogChanges(std::function<void(PeerCatalogueChange)> onChange,
                                                                             std::function<void(QString)> onError) override;
    QCoro::Task<std::optional<PeerManifest>> requestPeerManifest(int peerId) override;
    QCoro::Task<std::optional<PeerPage>> requestPeerPage(int peerId, int64_t cursor) override;

private:
    // The core reads the connected peer at `url` into its copy, which is then read; nothing
    // where it keeps no copy of that peer, could not read it or is still reading.
    QCoro::Task<std::optional<PeerCatalogue>> syncedPeerBooks(QString url);

    FfiService& _core;
    std::unique_ptr<HttpPeerCatalogueBackend> _localServer;
};
