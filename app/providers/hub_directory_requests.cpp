// HubDirectoryProvider: the borrow requests exchanged through the hub, and the directory follows
// of the paired peers.

#include <QDebug>
#include <QPointer>

#include "providers/hub_directory_provider.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

namespace {

// The busy mark of one action, removed with a notification however the action ends.
class HubBusyMark final {
public:
    // Inserting the key here and removing it in the destructor ties the busy state to the life of
    // this object. Inside a coroutine it lives in the coroutine's frame, so it spans the waits and
    // ends on every way out, exceptions included.
    HubBusyMark(HubDirectoryProvider* provider, QSet<QString>& busy, QString key)
        : _provider(provider), _busy(busy), _key(std::move(key)) {
        _busy.insert(_key);
    }
    // The set is a member of the provider, which can be destroyed while the action is still
    // waiting. The reference to it would then dangle, so the guarded pointer is tested before the
    // set is touched.
    ~HubBusyMark() {
        if (!_provider) return;
        _busy.remove(_key);
        emit _provider->changed();
    }
    // A copy would take the key out of the set when the first of the two is destroyed, with the
    // action still running.
    HubBusyMark(const HubBusyMark&) = delete;
    HubBusyMark& operator=(const HubBusyMark&) = delete;

private:
    QPointer<HubDirectoryProvider> _provider;
    QSet<QString>& _busy;
    QString _key;
};

}  // namespace

// Request 42 gives "hub_borrow_42". Resolving and cancelling build the same key, so either one
// marks the request as busy.
QString HubDirectoryProvider::borrowBusyKey(int64_t requestId) { return QStringLiteral("hub_borrow_") + QString::number(requestId); }

// Dismissed ids are filtered out on reading and not removed from the loaded lists, so a reload
// that replaces a list does not bring a dismissed request back.
QList<HubDirectoryProvider::HubBorrowRequest> HubDirectoryProvider::visible(const QList<HubBorrowRequest>& requests) const {
    QList<HubBorrowRequest> out;
    for (const HubBorrowRequest& r : requests) {
        if (!_hidden.contains(r.id)) out.append(r);
    }
    return out;
}

QList<HubDirectoryProvider::HubBorrowRequest> HubDirectoryProvider::incomingHubRequests() const { return visible(_incoming); }

QList<HubDirectoryProvider::HubBorrowRequest> HubDirectoryProvider::outgoingHubRequests() const { return visible(_outgoing); }

QCoro::Task<> HubDirectoryProvider::loadIncomingHubRequests() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<HubBorrowRequest> loaded = co_await _network.hubDirectoryIncomingBorrowRequests();
        // The provider may have been destroyed during the wait, so no member may be touched and no
        // signal emitted before this check.
        if (!self) co_return;
        _incoming = QList<HubBorrowRequest>(loaded.begin(), loaded.end());
    } catch (...) {
        // A failed read is only logged: the previous list stays, the signal still goes out and the
        // caller sees no exception.
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadIncomingHubRequests error: ") +
                                    errorText(std::current_exception());
        if (!self) co_return;
    }
    emit changed();
}

QCoro::Task<> HubDirectoryProvider::loadOutgoingHubRequests() {
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::vector<HubBorrowRequest> loaded = co_await _network.hubDirectoryOutgoingBorrowRequests();
        if (!self) co_return;
        _outgoing = QList<HubBorrowRequest>(loaded.begin(), loaded.end());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadOutgoingHubRequests error: ") +
                                    errorText(std::current_exception());
        if (!self) co_return;
    }
    emit changed();
}

QCoro::Task<bool> HubDirectoryProvider::resolveHubBorrowRequest(int64_t requestId, QString action) {
    QPointer<HubDirectoryProvider> self(this);
    // The mark is set before the first changed(), so listeners already find the request busy when
    // they react to it.
    HubBusyMark mark(this, _busy, borrowBusyKey(requestId));
    _lastError.reset();
    emit changed();
    try {
        co_await _network.hubDirectoryResolveBorrowRequest(static_cast<int>(requestId), action);
        if (!self) co_return false;
        // The list is read again instead of being edited here. A failure of that read is handled
        // inside the loader, so the result stays true once the hub has accepted the action.
        co_await loadIncomingHubRequests();
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider resolveHubBorrowRequest error: ") + error;
        // The error is kept for display until the next resolve or cancel clears it; it is not
        // thrown on to the caller, who gets false.
        if (self) _lastError = error;
    }
    co_return false;
}

QCoro::Task<bool> HubDirectoryProvider::cancelHubBorrowRequest(int64_t requestId) {
    QPointer<HubDirectoryProvider> self(this);
    HubBusyMark mark(this, _busy, borrowBusyKey(requestId));
    _lastError.reset();
    emit changed();
    try {
        co_await _network.hubDirectoryCancelBorrowRequest(static_cast<int>(requestId));
        if (!self) co_return false;
        // Same course as resolving, but a cancelled request is one of our own, so the outgoing
        // list is the one to reload.
        co_await loadOutgoingHubRequests();
        co_return static_cast<bool>(self);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider cancelHubBorrowRequest: ") + error;
        if (self) _lastError = error;
    }
    co_return false;
}

void HubDirectoryProvider::dismissHubRequest(int64_t requestId) {
    // Only the id is noted here. Nothing is sent to the hub, and the request stays in the loaded
    // list.
    _hidden.insert(requestId);
    emit changed();
}

bool HubDirectoryProvider::shouldInviteContactCard() const {
    if (!_config) return false;
    // The stored card when nothing read it yet: the invitation must not appear for a card
    // that is only not loaded.
    ContactCard card = _contactCard;
    ContactAudience audience = _contactAudience;
    if (!_contactLoaded) {
        card = ContactCard::decode(preferences().getString(QStringLiteral("hub_contact_info")).value_or(QString()));
        if (const std::optional<QString> stored = preferences().getString(QStringLiteral("hub_contact_audience"))) {
            audience = ContactAudience::decode(*stored);
        } else {
            // With no stored audience it follows from the card: both flags are set when the card
            // holds something and clear when it is empty.
            const bool hasCard = card.isNotEmpty();
            audience = ContactAudience(hasCard, hasCard);
        }
    }
    return card.email().isEmpty() && card.phone().isEmpty() && card.note().isEmpty() && audience.pairedPeers();
}

QCoro::Task<> HubDirectoryProvider::reconcilePairedPeerFollows(bool refreshLists) {
    // A call made during a running pass returns at once and is not queued. The flag is set before
    // the first wait, so no second pass can slip in.
    if (_reconciling || !_network.hubDirectoryAvailable()) co_return;
    QPointer<HubDirectoryProvider> self(this);
    _reconciling = true;
    bool publish = false;
    try {
        const bool read = co_await ensureConfigRead();
        if (self && read && _config) {
            QSet<QString> paired;
            // Without the callback the set stays empty, and the pass then follows and approves
            // nobody.
            if (_pairedPeerIds) paired = co_await _pairedPeerIds();
            if (self) {
                const std::vector<corewire::CoreHubFollow> following = co_await _network.hubDirectoryListFollowing();
                QSet<QString> followed;
                for (const auto& f : following) followed.insert(QString::fromStdString(f.followedNodeId));
                for (const QString& nodeId : paired) {
                    if (!self || followed.contains(nodeId)) continue;
                    // Caught per peer, so that one failure does not leave the remaining peers
                    // unfollowed.
                    try {
                        co_await _network.hubDirectoryFollow(nodeId);
                    } catch (...) {
                        // A peer without a directory entry has nothing to follow.
                    }
                }
                if (self) {
                    const std::vector<corewire::CoreHubFollow> pending = co_await _network.hubDirectoryPendingRequests();
                    for (const auto& f : pending) {
                        // Requests from nodes that are not paired are left pending. An approval
                        // that fails ends the pass through the outer catch, before the peer set is
                        // recorded.
                        if (!self || !paired.contains(QString::fromStdString(f.followerNodeId))) continue;
                        const std::optional<QString> noCard;
                        const QString approve = QStringLiteral("approve");
                        co_await _network.hubDirectoryResolveFollow(static_cast<int>(f.id), approve, noCard);
                    }
                }
                if (self) {
                    // The card is published on the first complete pass and whenever the set
                    // differs: {A, B} followed by {A, B, C} publishes, {A, B} twice does not.
                    publish = !_reconciledPeers || *_reconciledPeers != paired;
                    _reconciledPeers = paired;
                }
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider reconcilePairedPeerFollows error: ") +
                                    errorText(std::current_exception());
    }
    if (!self) co_return;
    if (publish) co_await publishContactCard();
    else if (refreshLists) co_await loadFollowers();
    if (!self) co_return;
    // Cleared only after publishing or reloading, so those waits are also covered against a second
    // pass.
    _reconciling = false;
    emit changed();
}
