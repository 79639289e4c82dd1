// The peers where the core runs in this process: its local server keeps them, the handshake is
// made from here over the local network, and the core itself records a peer's new UUID.

#include "backends/native_peers_backend.h"

#include "backends/backend_error.h"
#include "core_bridge/api/lifecycle_api.h"
#include "utils/errors.h"

QCoro::Task<PeerConnection> NativePeersBackend::connectPeer(QString name, QString url, PeerIdentity identity) {
    co_return co_await connectLocalPeer(std::move(name), std::move(url), std::move(identity));
}
// The directory's search is HTTP mode's: this library finds others through the hub provider.
QCoro::Task<QList<Peer>> NativePeersBackend::searchPeers(QString) { co_return QList<Peer>(); }
QCoro::Task<bool> NativePeersBackend::updatePeerLibraryUuid(int peerId, QString libraryUuid) {
    std::optional<QString> failure;
    try {
        co_return co_await core_api::updatePeerLibraryUuid(peerId, libraryUuid);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    throw BackendError(BackendError::Kind::Unavailable, *failure);
}
