#pragma once

// The other libraries this one knows, and the connection to them. Failures are BackendError
// unless a call says it never fails.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/peer.h"

// What an invitation or a peer tells of a library, each field optional.
struct PeerIdentity {
    std::optional<QString> libraryUuid, ed25519PublicKey, x25519PublicKey, relayUrl, mailboxId, relayWriteToken;
    // The secret of the peer's invitation: shown to that peer only, never recorded here.
    std::optional<QString> inviteSecret;
};

// A connection made: how the other side answered, and the peer as recorded here.
struct PeerConnection {
    // "accepted", or "pending" while the other library validates connections.
    std::optional<QString> status;
    std::optional<int> peerId;
    // Set when the peer was saved but the connection request did not reach its relay mailbox:
    // "peer_relay_mailbox_expired", or why it was not delivered.
    std::optional<QString> undelivered;
};

class PeersBackend {
public:
    virtual ~PeersBackend() = default;

    // Whether this side reaches the peers itself (the core in this process) and so keeps up
    // with them: polls its relay mailbox, pulls their avatars, clears its stale copies of their
    // catalogues and syncs with them unasked. Behind a server, the server reaches them and
    // does that on its own.
    virtual bool reachesPeersItself() const = 0;

    // Native mode shakes hands with the library at `url` over the local network, falling back
    // to its relay mailbox, and records it; HTTP mode asks the directory hub.
    virtual QCoro::Task<PeerConnection> connectPeer(QString name, QString url, PeerIdentity identity) = 0;
    virtual QCoro::Task<QList<Peer>> getPeers() = 0;
    // The connection requests waiting for an answer; none when they cannot be read.
    virtual QCoro::Task<QList<Peer>> getPendingPeers() = 0;
    // The same, failing (BackendError or the transport's error) when they cannot be read, so a
    // caller can keep what it showed.
    virtual QCoro::Task<QList<Peer>> readPendingPeers() = 0;
    virtual QCoro::Task<> updatePeerStatus(int peerId, QString status) = 0;
    virtual QCoro::Task<> deletePeer(int peerId) = 0;
    virtual QCoro::Task<> updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) = 0;
    virtual QCoro::Task<> updatePeerDisplayName(int peerId, QString displayName) = 0;
    // The number of pending peers approved (0 when the source does not say).
    virtual QCoro::Task<int> autoApproveAllPeers() = 0;
    // The directory's libraries matching `query`; none in native mode.
    virtual QCoro::Task<QList<Peer>> searchPeers(QString query) = 0;
    // The UUID the library at `peerUrl` gives; nothing for a relay-only URL or any failure.
    virtual QCoro::Task<std::optional<QString>> fetchPeerLibraryUuid(QString peerUrl) = 0;
    // What the library at `peerUrl` says it is (its "/api/config": library UUID and public
    // keys); nothing for a relay-only URL or any failure.
    virtual QCoro::Task<std::optional<PeerIdentity>> fetchPeerIdentity(QString peerUrl) = 0;
    // Stores the UUID a peer now gives; whether it changed.
    virtual QCoro::Task<bool> updatePeerLibraryUuid(int peerId, QString libraryUuid) = 0;
};

// The overrides of an implementation that answers every call itself, written once; its class body names it.
#define PEERS_BACKEND_OVERRIDES \
    bool reachesPeersItself() const override; \
    QCoro::Task<PeerConnection> connectPeer(QString name, QString url, PeerIdentity identity) override; \
    QCoro::Task<QList<Peer>> getPeers() override; \
    QCoro::Task<QList<Peer>> getPendingPeers() override; \
    QCoro::Task<QList<Peer>> readPendingPeers() override; \
    QCoro::Task<> updatePeerStatus(int peerId, QString status) override; \
    QCoro::Task<> deletePeer(int peerId) override; \
    QCoro::Task<> updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) override; \
    QCoro::Task<> updatePeerDisplayName(int peerId, QString displayName) override; \
    QCoro::Task<int> autoApproveAllPeers() override; \
    QCoro::Task<QList<Peer>> searchPeers(QString query) override; \
    QCoro::Task<std::optional<QString>> fetchPeerLibraryUuid(QString peerUrl) override; \
    QCoro::Task<std::optional<PeerIdentity>> fetchPeerIdentity(QString peerUrl) override; \
    QCoro::Task<bool> updatePeerLibraryUuid(int peerId, QString libraryUuid) override;
