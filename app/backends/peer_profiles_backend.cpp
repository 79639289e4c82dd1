// Peer profiles where the core does not run in this process.

#include "backends/peer_profiles_backend.h"

#include "backends/backend_error.h"

// Not a coroutine, so the exception reaches the caller at the call itself.
std::unique_ptr<ProfileChangeSubscription> PeerProfilesBackend::subscribeProfileChanges(std::function<void(ProfileChange)>,
                                                                                      std::function<void(QString)>) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("Profile changes come from the core in this process only"));
}

// The co_return, though never reached, makes this a coroutine: the exception is held in the task
// and rethrown where it is awaited.
QCoro::Task<bool> PeerProfilesBackend::tryPeerAvatarPull(int) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("Avatars are pulled by the core in this process only"));
    co_return false;
}
