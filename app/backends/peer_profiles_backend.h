#pragma once

// The profiles of peers as the core keeps them: its event stream of their changes and the
// pull of their avatars. Only the core in this process has them; this base is where it does
// not run, and every call fails with BackendError (Unsupported).

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// What the core reports when a library's profile changed: a peer's (id above 0) or this
// library's own (0 or less), and the names of the parts that changed ("avatar", "name", …).
struct ProfileChange {
    int peerId = 0;
    QStringList changed;
};

// Delivery of profile changes lasts as long as this handle.
class ProfileChangeSubscription {
public:
    virtual ~ProfileChangeSubscription() = default;
};

class PeerProfilesBackend {
public:
    virtual ~PeerProfilesBackend() = default;

    // `onChange` runs on the UI thread for each change, `onError` when the stream reports one.
    virtual std::unique_ptr<ProfileChangeSubscription> subscribeProfileChanges(std::function<void(ProfileChange)> onChange,
                                                                             std::function<void(QString)> onError);
    // The core fetches the peer's avatar: true when the stored one changed.
    virtual QCoro::Task<bool> tryPeerAvatarPull(int peerId);
};

// The overrides of an implementation that answers every call itself, written once; its class body names it.
#define PEER_PROFILES_BACKEND_OVERRIDES \
    std::unique_ptr<ProfileChangeSubscription> subscribeProfileChanges(std::function<void(ProfileChange)> onChange, std::function<void(QString)> onError) override; \
    QCoro::Task<bool> tryPeerAvatarPull(int peerId) override;
