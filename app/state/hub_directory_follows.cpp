// The directory's follows: the three follow lists, follow, unfollow and resolve with a busy mark
// each, and the reconciliation of the hub's follows with the libraries paired directly.

#include <QDebug>
#include <QPointer>

#include "backends/backend_error.h"
#include "backends/hub_directory_backend.h"
#include "backends/peers_backend.h"
#include "state/hub_busy_mark.h"
#include "state/holder_call.h"
#include "state/hub_directory_contact.h"
#include "state/hub_directory_follows.h"
#include "state/hub_directory_listing.h"
#include "state/hub_directory_registration.h"
#include "utils/errors.h"

namespace {

// Holds the follows as three lists in memory, each replaced whole by its load, and answers lookups
// from them without asking the hub. Follow, unfollow and resolveFollow share one course: set a
// busy mark, clear the shared actionError, emit changed, call the hub and reload the lists
// concerned. reconcilePairedPeerFollows builds on them: it reads the pairings, has HubContact
// project the card when they changed, follows paired peers not yet followed and approves their
// requests. _reconciling keeps it to one run at a time, and _autoFollowedNodeIds remembers which
// peers it followed. The holder may go during a wait, hence the QPointer checks after the awaits.
QList<HubFollow> followsOf(const std::vector<corewire::CoreHubFollow>& follows) {
    QList<HubFollow> out;
    out.reserve(static_cast<qsizetype>(follows.size()));
    for (const corewire::CoreHubFollow& f : follows) out.append(HubFollow::fromCore(f));
    return out;
}

// For followers and pending requests the other library is the follower. In _following it is the
// followed one, so loadFollowing collects its nodes itself.
QStringList followerNodes(const QList<HubFollow>& follows) {
    QStringList nodes;
    for (const HubFollow& f : follows) nodes << f.followerNodeId;
    return nodes;
}

}  // namespace

HubFollows::HubFollows(HubDirectoryParts& parts, QObject* parent) : QObject(parent), _parts(parts) {}

QSet<QString> HubFollows::pairedPeerIdsOf(const QList<Peer>& peers, const QString& ownNodeId) {
    QSet<QString> out;
    for (const Peer& peer : peers) {
        // A peer without a status counts as paired. Of three peers with no status, "accepted" and
        // "pending", the first two stay.
        if (peer.status && *peer.status != QLatin1String("accepted")) continue;
        const QString uuid = peer.libraryUuid.value_or(QString());
        // Without a registration ownNodeId is empty and the last test excludes nothing, as empty
        // ids are already out.
        if (uuid.isEmpty() || HubDirectoryBackend::isPlaceholderNodeId(uuid) || uuid == ownNodeId) continue;
        out.insert(uuid);
    }
    return out;
}

QCoro::Task<std::optional<QSet<QString>>> HubFollows::readPairedUuids() {
    QPointer<HubFollows> self(this);
    // When set, this callable takes the place of the peers backend.
    if (_pairedPeerIds) {
        std::optional<QSet<QString>> given = co_await _pairedPeerIds();
        // No value means the pairings could not be read, an empty set that there are none. Callers
        // depend on the difference: a projection stops on the first but goes ahead on the second.
        if (!self || !given) co_return std::nullopt;
        // Taken after the await, so a registration that finished meanwhile is known here.
        const QString own = _parts.registration->config() ? _parts.registration->config()->nodeId : QString();
        // The same exclusions as in pairedPeerIdsOf; only the status test has no counterpart, as
        // bare ids carry none.
        given->removeIf([&own](const QString& id) { return id.isEmpty() || id == own || HubDirectoryBackend::isPlaceholderNodeId(id); });
        co_return given;
    }
    try {
        const QList<Peer> peers = co_await _parts.peers.getPeers();
        if (!self) co_return std::nullopt;
        const QString own = _parts.registration->config() ? _parts.registration->config()->nodeId : QString();
        co_return pairedPeerIdsOf(peers, own);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ADR-053] getPeers failed during reconcile: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> HubFollows::isPairedPeer(QString nodeId) {
    if (nodeId.isEmpty()) co_return false;
    const std::optional<QSet<QString>> paired = co_await readPairedUuids();
    // Pairings that cannot be read answer as not paired.
    co_return paired && paired->contains(nodeId);
}

// ---- The lists --------------------------------------------------------------------------------

QCoro::Task<> HubFollows::loadFollowing() {
    const auto start = [this] { return _parts.hub.hubDirectoryListFollowing(); };
    const auto keep = [this](const std::vector<corewire::CoreHubFollow>& loaded) {
        _following = followsOf(loaded);
        qInfo().noquote() << QStringLiteral("[CONTACT-READ] loadFollowing: %1 follows").arg(_following.size());
        QStringList nodes;
        for (const HubFollow& f : _following) {
            // Only the length of the sealed contact is logged, never its text: 120 characters show
            // as "120ch", an empty one as "0ch" and a missing one as "null".
            const QString contact =
                f.encryptedContact ? QString::number(f.encryptedContact->size()) + QStringLiteral("ch") : QStringLiteral("null");
            qInfo().noquote() << QStringLiteral("[CONTACT-READ]   follow id=") + QString::number(f.id) + QStringLiteral(" node=") +
                                     f.followedNodeId.left(8) + QStringLiteral("... contact=") + contact;
            nodes << f.followedNodeId;
        }
        _parts.listing->resolveNames(nodes);
    };
    const QString failure = QStringLiteral("HubDirectoryProvider loadFollowing error: ");
    co_await holder_call::read(this, start, failure, keep);
}

QCoro::Task<> HubFollows::loadFollowers() {
    const auto start = [this] { return _parts.hub.hubDirectoryListFollowers(); };
    const auto keep = [this](const std::vector<corewire::CoreHubFollow>& loaded) {
        // The card projection does not plan with this list; HubContact reads the followers from
        // the hub itself.
        _followers = followsOf(loaded);
        _parts.listing->resolveNames(followerNodes(_followers));
    };
    const QString failure = QStringLiteral("HubDirectoryProvider loadFollowers error: ");
    co_await holder_call::read(this, start, failure, keep);
}

QCoro::Task<> HubFollows::loadPendingRequests() {
    const auto start = [this] { return _parts.hub.hubDirectoryPendingRequests(); };
    const auto keep = [this](const std::vector<corewire::CoreHubFollow>& loaded) {
        // The reconciliation picks the requests it approves from this list, and
        // hasIncomingFollowRequestFrom looks here too.
        _pendingRequests = followsOf(loaded);
        _parts.listing->resolveNames(followerNodes(_pendingRequests));
    };
    const QString failure = QStringLiteral("HubDirectoryProvider loadPendingRequests error: ");
    co_await holder_call::read(this, start, failure, keep);
}

std::optional<HubFollow> HubFollows::loadedFollowFor(const QString& nodeId) const {
    for (const HubFollow& f : _following) {
        // Returns a copy, so a caller can keep it across an await while a load replaces
        // _following.
        if (f.followedNodeId == nodeId) return f;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<HubFollow>> HubFollows::followFor(QString nodeId) {
    QPointer<HubFollows> self(this);
    // Loads first, so a follow made or ended elsewhere since the last load is taken into account.
    co_await loadFollowing();
    if (!self) co_return std::nullopt;
    co_return loadedFollowFor(nodeId);
}

std::optional<QString> HubFollows::followStatusFor(const QString& nodeId) const {
    const std::optional<HubFollow> f = loadedFollowFor(nodeId);
    // No value means that no loaded follow leads to this library, which differs from a follow with
    // some status.
    if (!f) return std::nullopt;
    return f->status;
}

bool HubFollows::hasIncomingFollowRequestFrom(const QString& nodeId) const {
    for (const HubFollow& f : _pendingRequests) {
        if (f.followerNodeId == nodeId) return true;
    }
    return false;
}

// ---- Actions ----------------------------------------------------------------------------------

QCoro::Task<bool> HubFollows::follow(QString nodeId) {
    QPointer<HubFollows> self(this);
    // Set before changed is emitted, so listeners already find the node busy. The mark lasts to
    // the end of the coroutine, reloads included.
    HubBusyMark<HubFollows> mark(this, _parts.busy, nodeId);
    _parts.actionError.reset();
    emit changed();
    try {
        if (!_parts.registration->config()) {
            // Not held back by a refusal's cool-down: the user asked for this.
            const bool registered = co_await _parts.registration->silentRegistration();
            if (!self) co_return false;
            // A registration reported as done is not enough: the config must be there as well
            // before the hub is asked.
            if (!registered || !_parts.registration->config()) {
                _parts.actionError = QStringLiteral("Registration failed");
                co_return false;
            }
        }
        const corewire::CoreHubFollow made = co_await _parts.hub.hubDirectoryFollow(nodeId);
        if (!self) co_return false;
        // A default-built follow stands for "none made", and both fields must be blank for that.
        // Id 0 with a node filled in still counts as a follow.
        if (made.id == 0 && made.followedNodeId.empty()) {
            _parts.actionError = QStringLiteral("Follow request failed");
            qWarning().noquote() << QStringLiteral("HubDirectoryProvider follow: result was null for ") + nodeId;
            co_return false;
        }
        co_await loadFollowing();
        // False here means that the holder went during the reload, although the hub accepted the
        // follow.
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider follow error: ") + error;
        // The log above needs no holder, but _parts is reached through this one, so the error is
        // kept only while it exists.
        if (self) _parts.actionError = error;
    }
    co_return false;
}

QCoro::Task<bool> HubFollows::unfollow(QString nodeId) {
    QPointer<HubFollows> self(this);
    HubBusyMark<HubFollows> mark(this, _parts.busy, nodeId);
    _parts.actionError.reset();
    emit changed();
    try {
        const bool removed = co_await _parts.hub.hubDirectoryUnfollow(nodeId);
        if (!self) co_return false;
        // When the hub removed nothing, the loaded list still stands and is not fetched again.
        if (removed) co_await loadFollowing();
        co_return removed && self;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider unfollow error: ") + error;
        if (self) _parts.actionError = error;
    }
    co_return false;
}

QCoro::Task<bool> HubFollows::resolveFollow(int64_t followId, QString action, std::optional<QString> encryptedContact) {
    QPointer<HubFollows> self(this);
    // Marks the request and not the library: request 42 becomes "resolve_42", so it does not mark
    // the follower's node id as busy.
    HubBusyMark<HubFollows> mark(this, _parts.busy, QStringLiteral("resolve_") + QString::number(followId));
    _parts.actionError.reset();
    emit changed();
    try {
        const std::optional<corewire::CoreHubFollow> resolved =
            co_await _parts.hub.hubDirectoryResolveFollow(static_cast<int>(followId), action, encryptedContact);
        if (!self || !resolved) co_return false;
        // Both loads are started before either is awaited, so they overlap; QCoro runs a task from
        // the moment it is called. Both lists are needed because an approved request moves from
        // one to the other.
        QCoro::Task<> pending = loadPendingRequests();
        QCoro::Task<> followers = loadFollowers();
        co_await std::move(pending);
        co_await std::move(followers);
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider resolveFollow error: ") + error;
        if (self) _parts.actionError = error;
    }
    co_return false;
}

// ---- Paired peers -----------------------------------------------------------------------------

QCoro::Task<> HubFollows::reconcilePairedPeerFollows(bool refreshLists) {
    // A call during a run returns at once and is not queued. Nothing suspends between this test
    // and setting the flag, so two calls cannot both pass.
    if (_reconciling || !_parts.hub.hubDirectoryAvailable()) co_return;
    QPointer<HubFollows> self(this);
    _reconciling = true;
    try {
        const bool configRead = co_await _parts.registration->ensureConfigRead();
        if (self && configRead && _parts.registration->config()) {
            const std::optional<QSet<QString>> read = co_await readPairedUuids();
            // Named copies: a temporary built inside an awaited call does not survive GCC 12.
            const QSet<QString> pairedSet = read.value_or(QSet<QString>());
            const std::optional<QSet<QString>> paired = read;
            // Unreadable pairings end the run without any change. An empty set goes on, because
            // the projection must still reach a peer whose pairing was the last one.
            if (self && read) {
                // Without a recorded set the first run always projects. After {A, B} was recorded,
                // a read of {B} differs and projects again; the next read of {B} does not.
                if (!_lastSyncedPairedUuids || *_lastSyncedPairedUuids != pairedSet) {
                    const std::optional<QSet<QString>> projectWith = pairedSet;
                    const bool projected = co_await _parts.contact->syncContactToFollowers(projectWith);
                    // Recorded only after a completed projection, so a failed one is tried again
                    // by the next reconciliation.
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
                        // Each follow counts whatever its status, so one still waiting for an
                        // answer is not requested again.
                        for (const HubFollow& f : _following) followed.insert(f.followedNodeId);
                    }
                    for (const QString& nodeId : pairedSet) {
                        if (!self) break;
                        // The second test respects an unfollow by the user: a peer followed here
                        // and then unfollowed is missing from the list but still remembered, so it
                        // is not followed again.
                        if (followed.contains(nodeId) || _autoFollowedNodeIds.contains(nodeId)) continue;
                        // Entered before the await so that a removePairing during it can take the
                        // id out. Entered afterwards, it would put a removed peer back.
                        _autoFollowedNodeIds.insert(nodeId);
                        qInfo().noquote() << QStringLiteral("[ADR-053] auto-follow paired peer ") + nodeId;
                        const bool followedNow = co_await follow(nodeId);
                        if (!self) break;
                        if (!followedNow) {
                            // Forgotten on failure, so a later reconciliation tries this peer
                            // again.
                            _autoFollowedNodeIds.remove(nodeId);
                            qWarning().noquote() << QStringLiteral("[ADR-053] auto-follow failed for ") + nodeId + QStringLiteral(" (") +
                                                        _parts.actionError.value_or(QStringLiteral("unknown")) + QStringLiteral(")");
                        }
                    }
                    // Collected into a list of its own because each resolveFollow below reloads
                    // _pendingRequests, which must not change while it is being walked.
                    QList<HubFollow> approvals;
                    if (self) {
                        for (const HubFollow& f : _pendingRequests) {
                            if (pairedSet.contains(f.followerNodeId)) approvals.append(f);
                        }
                    }
                    for (const HubFollow& f : approvals) {
                        if (!self) break;
                        const HubFollow approving = f;
                        // No card does not stop the approval; the follow is then approved without
                        // one.
                        const std::optional<QString> card = co_await _parts.contact->contactBlobForApproval(approving, paired);
                        if (!self) break;
                        qInfo().noquote() << QStringLiteral("[ADR-053] auto-approve follow ") + QString::number(f.id) +
                                                 QStringLiteral(" from paired peer ") + f.followerNodeId;
                        const QString approve = QStringLiteral("approve");
                        // The result is not needed: on failure the request is not removed here, so
                        // it remains for a later run.
                        co_await resolveFollow(f.id, approve, card);
                    }
                }
            }
        }
    } catch (...) {
        // Swallowed so that control reaches the reset below. Left set, _reconciling would turn
        // away each later call.
        qWarning().noquote() << QStringLiteral("[ADR-053] reconcilePairedPeerFollows error: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    _reconciling = false;
    emit changed();
}

QCoro::Task<bool> HubFollows::removePairing(QString nodeId, int peerId) {
    QPointer<HubFollows> self(this);
    try {
        co_await _parts.peers.deletePeer(peerId);
    } catch (const BackendError& e) {
        // A status such as 404 is logged as a refusal with its number. Zero, a negative status or
        // one from 200 to 299 says nothing useful about the failure, so the exception's text is
        // logged.
        if (e.status() > 0 && (e.status() < 200 || e.status() > 299)) {
            qWarning().noquote() << QStringLiteral("[ADR-053] removePairing refused for peer %1: %2").arg(peerId).arg(e.status());
        } else {
            qWarning().noquote() << QStringLiteral("[ADR-053] removePairing failed for peer %1: ").arg(peerId) +
                                        QString::fromStdString(e.what());
        }
        // Returns before any list or remembered id has changed, so a failed removal leaves the
        // state here as it was.
        co_return false;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ADR-053] removePairing failed for peer %1: ").arg(peerId) +
                                    errorText(std::current_exception());
        co_return false;
    }
    if (!self) co_return false;
    // Lets the library be followed automatically again if it is paired anew.
    _autoFollowedNodeIds.remove(nodeId);
    // Here only: the follow stays at the hub.
    _following.removeIf([&nodeId](const HubFollow& f) { return f.followedNodeId == nodeId; });
    // Emitted here because the reconciliation may return at once without a signal of its own.
    emit changed();
    // Passes false because a reload would bring back the follow just dropped from the list, which
    // the hub still has. The run itself is needed since the smaller set of pairings calls for a
    // new projection of the card.
    co_await reconcilePairedPeerFollows(false);
    co_return true;
}
