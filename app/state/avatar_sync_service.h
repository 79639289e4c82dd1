#pragma once

// Keeps the avatars of connected libraries current: each time the core reports that a peer's
// profile changed, the core is asked to fetch that peer's avatar. Native mode only (the core's
// event stream); started once by the application root.

#include <memory>

#include <QObject>
#include <qcoro/qcorotask.h>

class PeerProfilesBackend;
class ProfileChangeSubscription;
struct ProfileChange;

class AvatarSyncService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarSyncService)

public:
    explicit AvatarSyncService(PeerProfilesBackend& profiles, QObject* parent = nullptr);
    ~AvatarSyncService() override;

    // Subscribes once for the rest of the run; later calls do nothing.
    void start();
    bool started() const { return _started; }

signals:
    // A pull ended (for the tests): whether the stored avatar changed.
    void pulled(int peerId, bool changed);

private:
    void onChange(const ProfileChange& change);
    QCoro::Task<> pull(int peerId);

    PeerProfilesBackend& _profiles;
    bool _started = false;
    std::unique_ptr<ProfileChangeSubscription> _subscription;
};
