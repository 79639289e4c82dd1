// HubDirectoryProvider: the three follow lists, follow, unfollow and resolve with a busy mark
// each, and the reconciliation of the hub's follows with the libraries paired directly.

#include <QDebug>
#include <QPointer>

#include "backends/backend_error.h"
#include "backends/network_backend.h"
#include "state/hub_busy_mark.h"
#include "state/hub_directory_provider.h"
#include "utils/errors.h"

namespace {

QList<HubFollow> followsOf(const std::vector<corewire::CoreHubFollow>& follows) {
    QList<HubFollow> out;
    out.reserve(static_cast<qsizetype>(follows.size()));
    for (const corewire::CoreHubFollow& f : follows) out.append(HubFollow::fromCore(f));
    return out;
}

}  // namespace

QSet<QString> HubDirectoryProvider::pairedPeerIdsOf(const QList<Peer>& peers, const QString& ownNodeId) {
    QSet<QString> out;
    for (const Peer& peer : peers) {
        if (peer.status && *peer.status != QLatin1String("accepted")) continue;
        const QString uuid = peer.libraryUuid.value_or(QString());
        if (uuid.isEmpty() || NetworkBackend::isPlaceholderNodeId(uuid) || uuid == ownNodeId) continue;
        out.insert(uuid);
    }
    return out;
}

QCoro::Task<std::optional<QSet<QString>>> HubDirectoryProvider::readPairedUuids() {
    QPointer<HubDirectoryProvider> self(this);
    if (_pairedPeerIds) {
        std::optional<QSet<QString>> given = co_await _pairedPeerIds();
        if (!self || !given) co_return std::nullopt;
        const QString own = _config ? _config->nodeId : QString();
        given->removeIf([&own](const QString& id) { return id.isEmpty() || id == own || NetworkBackend::isPlaceholderNodeId(id); });
        co_return given;
    }
    try {
        const QList<Peer> peers = co_await _network.getPeers();
        if (!self) co_return std::nullopt;
        const QString own = _config ? _config->nodeId : QString();
        co_return pairedPeerIdsOf(peers, own);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ADR-053] getPeers failed during reconcile: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> HubDirectoryProvider::isPairedPeer(QString nodeId) {
    if (nodeId.isEmpty()) co_return false;
    const std::optional<QSet<QString>> paired = co_await readPairedUuids();
    co_return paired && paired->contains(nodeId);
}

// ---- The lists --------------------------------------------------------------------------------

QCoro::Task<> HubDirectoryProvider::loadFollowing() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<corewire::CoreHubFollow> loaded = co_await _network.hubDirectoryListFollowing();
        if (!self) co_return;
        _following = followsOf(loaded);
        qInfo().noquote() << QStringLiteral("[CONTACT-READ] loadFollowing: %1 follows").arg(_following.size());
        QStringList nodes;
        for (const HubFollow& f : _following) {
            const QString contact =
                f.encryptedContact ? QString::number(f.encryptedContact->size()) + QStringLiteral("ch") : QStringLiteral("null");
            qInfo().noquote() << QStringLiteral("[CONTACT-READ]   follow id=") + QString::number(f.id) + QStringLiteral(" node=") +
                                     f.followedNodeId.left(8) + QStringLiteral("... contact=") + contact;
            nodes << f.followedNodeId;
        }
        resolveNames(nodes);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadFollowing error: ") + errorText(std::current_exception());
        if (!self) co_return;
    }
    emit changed();
}

QCoro::Task<> HubDirectoryProvider::loadFollowers() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<corewire::CoreHubFollow> loaded = co_await _network.hubDirectoryListFollowers();
        if (!self) co_return;
        _followers = followsOf(loaded);
        QStringList nodes;
        for (const HubFollow& f : _followers) nodes << f.followerNodeId;
        resolveNames(nodes);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadFollowers error: ") + errorText(std::current_exception());
        if (!self) co_return;
    }
    emit changed();
}

QCoro::Task<> HubDirectoryProvider::loadPendingRequests() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<corewire::CoreHubFollow> loaded = co_await _network.hubDirectoryPendingRequests();
        if (!self) co_return;
        _pendingRequests = followsOf(loaded);
        QStringList nodes;
        for (const HubFollow& f : _pendingRequests) nodes << f.followerNodeId;
        resolveNames(nodes);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadPendingRequests error: ") + errorText(std::current_exception());
        if (!self) co_return;
    }
    emit changed();
}

std::optional<HubFollow> HubDirectoryProvider::loadedFollowFor(const QString& nodeId) const {
    for (const HubFollow& f : _following) {
        if (f.followedNodeId == nodeId) return f;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<HubFollow>> HubDirectoryProvider::followFor(QString nodeId) {
    QPointer<HubDirectoryProvider> self(this);
    co_await loadFollowing();
    if (!self) co_return std::nullopt;
    co_return loadedFollowFor(nodeId);
}

std::optional<QString> HubDirectoryProvider::followStatusFor(const QString& nodeId) const {
    const std::optional<HubFollow> f = loadedFollowFor(nodeId);
    if (!f) return std::nullopt;
    return f->status;
}

bool HubDirectoryProvider::hasIncomingFollowRequestFrom(const QString& nodeId) const {
    for (const HubFollow& f : _pendingRequests) {
        if (f.followerNodeId == nodeId) return true;
    }
    return false;
}

// ---- Actions ----------------------------------------------------------------------------------

QCoro::Task<bool> HubDirectoryProvider::follow(QString nodeId) {
    QPointer<HubDirectoryProvider> self(this);
    HubBusyMark mark(this, _busy, nodeId);
    _actionError.reset();
    emit changed();
    try {
        if (!_config) {
            // Not held back by a refusal's cool-down: the user asked for this.
            const bool registered = co_await silentRegistration();
            if (!self) co_return false;
            if (!registered || !_config) {
                _actionError = QStringLiteral("Registration failed");
                co_return false;
            }
        }
        const corewire::CoreHubFollow made = co_await _network.hubDirectoryFollow(nodeId);
        if (!self) co_return false;
        if (made.id == 0 && made.followedNodeId.empty()) {
            _actionError = QStringLiteral("Follow request failed");
            qWarning().noquote() << QStringLiteral("HubDirectoryProvider follow: result was null for ") + nodeId;
            co_return false;
        }
        co_await loadFollowing();
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider follow error: ") + error;
        if (self) _actionError = error;
    }
    co_return false;
}

QCoro::Task<bool> HubDirectoryProvider::unfollow(QString nodeId) {
    QPointer<HubDirectoryProvider> self(this);
    HubBusyMark mark(this, _busy, nodeId);
    _actionError.reset();
    emit changed();
    try {
        const bool removed = co_await _network.hubDirectoryUnfollow(nodeId);
        if (!self) co_return false;
        if (removed) co_await loadFollowing();
        co_return removed && self;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider unfollow error: ") + error;
        if (self) _actionError = error;
    }
    co_return false;
}

QCoro::Task<bool> HubDirectoryProvider::resolveFollow(int64_t followId, QString action, std::optional<QString> encryptedContact) {
    QPointer<HubDirectoryProvider> self(this);
    HubBusyMark mark(this, _busy, QStringLiteral("resolve_") + QString::number(followId));
    _actionError.reset();
    emit changed();
    try {
        const std::optional<corewire::CoreHubFollow> resolved =
            co_await _network.hubDirectoryResolveFollow(static_cast<int>(followId), action, encryptedContact);
        if (!self || !resolved) co_return false;
        QCoro::Task<> pending = loadPendingRequests();
        QCoro::Task<> followers = loadFollowers();
        co_await std::move(pending);
        co_await std::move(followers);
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider resolveFollow error: ") + error;
        if (self) _actionError = error;
    }
    co_return false;
}

// ---- Paired peers -----------------------------------------------------------------------------

QCoro::Task<> HubDirectoryProvider::reconcilePairedPeerFollows(bool refreshLists) {
    if (_reconciling || !_network.hubDirectoryAvailable()) co_return;
    QPointer<HubDirectoryProvider> self(this);
    _reconciling = true;
    try {
        const bool configRead = co_await ensureConfigRead();
        if (self && configRead && _config) {
            const std::optional<QSet<QString>> read = co_await readPairedUuids();
            // Named copies: a temporary built inside an awaited call does not survive GCC 12.
            const QSet<QString> pairedSet = read.value_or(QSet<QString>());
            const std::optional<QSet<QString>> paired = read;
            if (self && read) {
                if (!_lastSyncedPairedUuids || *_lastSyncedPairedUuids != pairedSet) {
                    const std::optional<QSet<QString>> projectWith = pairedSet;
                    const bool projected = co_await syncContactToFollowers(projectWith);
                    if (self && projected) _lastSyncedPairedUuids = pairedSet;
                }
                if (self && !pairedSet.isEmpty()) {
                    if (refreshLists) {
                        QCoro::Task<> following = loadFollowing();
                        QCoro::Task<> pending = loadPendingRequests();
                        co_await std::move(following);
                        co_await std::move(pending);
                    }
                    QSet<QString> followed;
                    if (self) {
                        for (const HubFollow& f : _following) followed.insert(f.followedNodeId);
                    }
                    for (const QString& nodeId : pairedSet) {
                        if (!self) break;
                        if (followed.contains(nodeId) || _autoFollowedNodeIds.contains(nodeId)) continue;
                        _autoFollowedNodeIds.insert(nodeId);
                        qInfo().noquote() << QStringLiteral("[ADR-053] auto-follow paired peer ") + nodeId;
                        const bool followedNow = co_await follow(nodeId);
                        if (!self) break;
                        if (!followedNow) {
                            _autoFollowedNodeIds.remove(nodeId);
                            qWarning().noquote() << QStringLiteral("[ADR-053] auto-follow failed for ") + nodeId + QStringLiteral(" (") +
                                                        _actionError.value_or(QStringLiteral("unknown")) + QStringLiteral(")");
                        }
                    }
                    QList<HubFollow> approvals;
                    if (self) {
                        for (const HubFollow& f : _pendingRequests) {
                            if (pairedSet.contains(f.followerNodeId)) approvals.append(f);
                        }
                    }
                    for (const HubFollow& f : approvals) {
                        if (!self) break;
                        const HubFollow approving = f;
                        const std::optional<QString> card = co_await contactBlobForApproval(approving, paired);
                        if (!self) break;
                        qInfo().noquote() << QStringLiteral("[ADR-053] auto-approve follow ") + QString::number(f.id) +
                                                 QStringLiteral(" from paired peer ") + f.followerNodeId;
                        const QString approve = QStringLiteral("approve");
                        co_await resolveFollow(f.id, approve, card);
                    }
                }
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ADR-053] reconcilePairedPeerFollows error: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    _reconciling = false;
    emit changed();
}

QCoro::Task<bool> HubDirectoryProvider::removePairing(QString nodeId, int peerId) {
    QPointer<HubDirectoryProvider> self(this);
    try {
        co_await _network.deletePeer(peerId);
    } catch (const BackendError& e) {
        if (e.status() > 0 && (e.status() < 200 || e.status() > 299)) {
            qWarning().noquote() << QStringLiteral("[ADR-053] removePairing refused for peer %1: %2").arg(peerId).arg(e.status());
        } else {
            qWarning().noquote() << QStringLiteral("[ADR-053] removePairing failed for peer %1: ").arg(peerId) +
                                        QString::fromStdString(e.what());
        }
        co_return false;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ADR-053] removePairing failed for peer %1: ").arg(peerId) +
                                    errorText(std::current_exception());
        co_return false;
    }
    if (!self) co_return false;
    _autoFollowedNodeIds.remove(nodeId);
    // Here only: the follow stays at the hub.
    _following.removeIf([&nodeId](const HubFollow& f) { return f.followedNodeId == nodeId; });
    emit changed();
    co_await reconcilePairedPeerFollows(false);
    co_return true;
}
