#pragma once

// The relay mailbox where the core runs in this process: the local server's routes, with the
// configuration read from the core itself.

#include "backends/http_relay_backend.h"

class NativeRelayBackend final : public HttpRelayBackend {
public:
    using HttpRelayBackend::HttpRelayBackend;

    QCoro::Task<std::optional<RelayConfig>> getRelayConfig() override;
};
