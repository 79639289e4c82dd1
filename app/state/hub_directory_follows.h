#pragma once

// The hub's follows: those made by this library, those of it and the requests waiting for its
// decision; follow, unfollow and resolve with a busy mark each; and the reconciliation of the
// follows with the libraries paired directly.

#include <cstdint>
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/hub_follow.h"
#include "models/peer.h"
#include "state/hub_directory_parts.h"

class HubFollows final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFollows)

public:
    explicit HubFollows(HubDirectoryParts& parts, QObject* parent = nullptr);

    // Follows made by this library, follows of it, and requests waiting for its decision.
    const QList<HubFollow>& following() const { return _following; }
    // The libraries following this one, as last loaded.
    const QList<HubFollow>& followers() const { return _followers; }
    const QList<HubFollow>& pendingRequests() const { return _pendingRequests; }
    // Registers silently first when needed. False on failure, with the action error set.
    QCoro::Task<bool> follow(QString nodeId);
    QCoro::Task<bool> unfollow(QString nodeId);
    // `action` "approve", "reject" or "block", as the hub takes it.
    QCoro::Task<bool> resolveFollow(int64_t followId, QString action, std::optional<QString> encryptedContact = std::nullopt);
    bool isResolvingFollow(int64_t followId) const {
        return _parts.busy.contains(QStringLiteral("resolve_") + QString::number(followId));
    }
    // Each replaces its list (empty when the hub cannot be asked) and notifies.
    QCoro::Task<> loadFollowing();
    QCoro::Task<> loadFollowers();
    QCoro::Task<> loadPendingRequests();
    // Look-ups in the lists as loaded.
    std::optional<HubFollow> loadedFollowFor(const QString& nodeId) const;
    std::optional<QString> followStatusFor(const QString& nodeId) const;
    bool hasIncomingFollowRequestFrom(const QString& nodeId) const;
    // Reloads the follows made by this library, then gives the one of that node; none when
    // there is none or the list cannot be read.
    QCoro::Task<std::optional<HubFollow>> followFor(QString nodeId);
    // Ends a direct pairing (the local server's peer id), forgets the follow of the node here
    // and reconciles, which withdraws the card where the audience needs the pairing.
    QCoro::Task<bool> removePairing(QString nodeId, int peerId);
    // When registered and no reconciliation runs: projects the card when the set of paired
    // peers changed, follows the paired peers not followed yet and approves their pending
    // requests with the card sealed for them where the audience allows.
    QCoro::Task<> reconcilePairedPeerFollows(bool refreshLists = true);
    bool reconciling() const { return _reconciling; }

    // The library UUIDs of the accepted peers; none when the peer list cannot be read. Unset:
    // the network's peer list.
    using PairedPeerIds = std::function<QCoro::Task<std::optional<QSet<QString>>>()>;
    void setPairedPeerIds(PairedPeerIds source) { _pairedPeerIds = std::move(source); }
    // The paired peers as `setPairedPeerIds` or the network gives them, real ones only and
    // never the library's own.
    QCoro::Task<std::optional<QSet<QString>>> readPairedUuids();
    // Whether the node is one of the accepted paired peers (never this library itself); false
    // when the peers cannot be read.
    QCoro::Task<bool> isPairedPeer(QString nodeId);
    // The UUIDs of a peer list: accepted (a missing status counts so) and real, never the
    // library's own.
    static QSet<QString> pairedPeerIdsOf(const QList<Peer>& peers, const QString& ownNodeId);

signals:
    void changed();

private:
    HubDirectoryParts& _parts;
    PairedPeerIds _pairedPeerIds;
    QList<HubFollow> _following;
    QList<HubFollow> _followers;
    QList<HubFollow> _pendingRequests;
    QSet<QString> _autoFollowedNodeIds;
    // The pairings the card was last projected with by a reconciliation.
    std::optional<QSet<QString>> _lastSyncedPairedUuids;
    bool _reconciling = false;
};
