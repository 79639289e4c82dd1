// The peers' profiles through the core's own event stream and its avatar pull.

#include "backends/native_peer_profiles_backend.h"

#include "backends/backend_error.h"
#include "core_bridge/api/lifecycle_api.h"
#include "utils/errors.h"

namespace native_peer_profiles_backend {

// Owns the stream subscription and cancels it on destruction, so the caller must keep the handle
// for as long as it wants changes.
class NativeProfileChangeSubscription final : public ProfileChangeSubscription {
public:
    explicit NativeProfileChangeSubscription(core_bridge::StreamSubscription s) : _subscription(std::move(s)) {}
    ~NativeProfileChangeSubscription() override { _subscription.cancel(); }

private:
    core_bridge::StreamSubscription _subscription;
};

}  // namespace native_peer_profiles_backend

// Both callbacks are copied into the stream's listeners, so they outlive this call. Failure to
// open the stream throws Unsupported here, whereas errors reported afterwards arrive through
// `onError`.
std::unique_ptr<ProfileChangeSubscription> NativePeerProfilesBackend::subscribeProfileChanges(
    std::function<void(ProfileChange)> onChange, std::function<void(QString)> onError) {
    try {
        core_bridge::CoreStream<corewire::CoreProfileChangedEvent> stream = core_api::subscribeProfileChanges();
        core_bridge::StreamSubscription s = stream.listen(
            [onChange](const corewire::CoreProfileChangedEvent& event) {
                // Without a callback the event is dropped before its part names are converted.
                if (!onChange) return;
                ProfileChange change{event.peerId, {}};
                // Keeps the core's order and any repeats; an event that names no parts still
                // reaches the callback, with an empty list.
                for (const std::string& part : event.changed) change.changed.append(QString::fromStdString(part));
                onChange(std::move(change));
            },
            [onError](std::exception_ptr e) {
                if (onError) onError(errorText(e));
            });
        return std::make_unique<native_peer_profiles_backend::NativeProfileChangeSubscription>(std::move(s));
    } catch (...) {
        throw BackendError(BackendError::Kind::Unsupported, errorText(std::current_exception()));
    }
}

QCoro::Task<bool> NativePeerProfilesBackend::tryPeerAvatarPull(int peerId) { co_return co_await core_api::tryPeerAvatarPull(peerId); }
