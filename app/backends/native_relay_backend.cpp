// The relay mailbox where the core runs in this process: its configuration as the core keeps it.

#include "backends/native_relay_backend.h"

#include "backends/backend_error.h"
#include "core_bridge/api/lifecycle_api.h"
#include "services/ffi_failure_rules.h"
#include "utils/errors.h"

QCoro::Task<std::optional<RelayConfig>> NativeRelayBackend::getRelayConfig() {
    std::optional<QString> failure;
    try {
        const std::optional<corewire::CoreRelayConfig> config = co_await core_api::getRelayConfigFfi();
        if (!config) co_return std::nullopt;
        co_return RelayConfig{QString::fromStdString(config->relayUrl), QString::fromStdString(config->mailboxUuid)};
    } catch (...) {
        ffi_rules::logFailure("getRelayConfig", std::current_exception());
        failure = errorText(std::current_exception());
    }
    throw BackendError(BackendError::Kind::Unavailable, *failure);
}
