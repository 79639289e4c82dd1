/*
 * Covers app-wide calls to the core: the library name, keys, sealed blobs, relay settings and
 * nudges, and the reset. The lookups of keys and relay config turn a failure into an empty
 * optional, while renaming, sealing, opening and resetting let it reach the caller.
 */
#include <QDebug>

#include "core_bridge/api/lifecycle_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "utils/errors.h"

QCoro::Task<> FfiService::updateLibraryName(QString name) {
    co_await ffi_rules::rethrow("updateLibraryName", [&] { return core_api::updateLibraryNameFfi(name); });
}

QCoro::Task<std::optional<QString>> FfiService::getPublicKeys() {
    co_return co_await ffi_rules::orDefault(
        "getPublicKeys",
        [&]() -> QCoro::Task<std::optional<QString>> { co_return co_await core_api::getPublicKeysFfi(); },
        std::nullopt);
}

QCoro::Task<std::optional<QString>> FfiService::getLocalX25519PublicKey() {
    co_return co_await ffi_rules::orDefault(
        "getLocalX25519PublicKey", [&] { return core_api::getLocalX25519PublicKey(); }, std::nullopt);
}

// The key comes first and the text second; both are QString, so a swap would compile.
QCoro::Task<QString> FfiService::sealBlob(QString recipientPublicKey, QString plaintext) {
    co_return co_await core_api::sealBlob(recipientPublicKey, plaintext);
}

QCoro::Task<QString> FfiService::openBlob(QString sealed) { co_return co_await core_api::openBlob(sealed); }

QCoro::Task<std::optional<corewire::CoreRelayConfig>> FfiService::getRelayConfig() {
    co_return co_await ffi_rules::orDefault("getRelayConfig", [&] { return core_api::getRelayConfigFfi(); },
                                            std::nullopt);
}

core_bridge::StreamSubscription FfiService::subscribeRelayNudges(std::function<void()> onNudge,
                                                                 std::function<void(std::exception_ptr)> onError) {
    core_bridge::CoreStream<corewire::CoreNudgeEvent> stream = core_api::subscribeRelayNudges();
    // Calling an empty std::function throws, so each callback is tested first and either may be
    // left out. They are captured by copy because they run after this method has returned. The
    // event's content is dropped: the listener learns only that a nudge came.
    return stream.listen([onNudge](const corewire::CoreNudgeEvent&) { if (onNudge) onNudge(); },
                         [onError](std::exception_ptr e) { if (onError) onError(std::move(e)); });
}

QCoro::Task<QString> FfiService::resetApp() { co_return co_await core_api::resetApp(); }
