/*
 * Turns the core's profile-change events into avatar pulls. start() subscribes, each event with a
 * usable peer id spawns its own pull, and pulled() reports how that ended; nothing here makes one
 * pull wait for another.
 */
#include "state/avatar_sync_service.h"

#include <QDebug>
#include <QPointer>

#include "backends/peer_profiles_backend.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

AvatarSyncService::AvatarSyncService(PeerProfilesBackend& profiles, QObject* parent) : QObject(parent), _profiles(profiles) {}

AvatarSyncService::~AvatarSyncService() = default;

void AvatarSyncService::start() {
    if (_started) return;
    // Set before subscribing, so a subscription that fails is logged and not tried again by a
    // later start().
    _started = true;
    try {
        _subscription = _profiles.subscribeProfileChanges(
            [self = QPointer<AvatarSyncService>(this)](ProfileChange change) {
                // The callback may outlive the service, so it holds a guarded pointer and drops
                // events that come too late.
                if (self) self->onChange(change);
            },
            [](const QString& error) { qWarning().noquote() << QStringLiteral("AvatarSync: profile change stream error: ") + error; });
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AvatarSync: profile change stream error: ") + errorText(std::current_exception());
    }
}

void AvatarSyncService::onChange(const ProfileChange& change) {
    // Zero and negative ids name no peer to pull from.
    if (change.peerId <= 0) return;
    qInfo().noquote() << QStringLiteral("AvatarSync: profile_changed from peer %1 (changed=[%2]), pulling avatar")
                             .arg(change.peerId)
                             .arg(change.changed.join(QStringLiteral(", ")));
    zone::spawn(pull(change.peerId));
}

QCoro::Task<> AvatarSyncService::pull(int peerId) {
    // The service may go while the pull is awaited; the guard is tested before either signal.
    QPointer<AvatarSyncService> self(this);
    try {
        const bool changed = co_await _profiles.tryPeerAvatarPull(peerId);
        qInfo().noquote() << QStringLiteral("AvatarSync: peer %1 pull result changed=%2")
                                 .arg(peerId)
                                 .arg(changed ? QStringLiteral("true") : QStringLiteral("false"));
        if (self) emit pulled(peerId, changed);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AvatarSync: peer %1 pull error: ").arg(peerId) + errorText(std::current_exception());
        // A failed pull is reported as unchanged, so a listener hears of failures too.
        if (self) emit pulled(peerId, false);
    }
}
