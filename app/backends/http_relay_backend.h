#pragma once

// This library's relay mailbox over HTTP: the configured core server's, or the local server's in
// native mode, where NativeRelayBackend reads the configuration from the core itself.

#include "backends/backends.h"
#include "backends/relay_backend.h"

class HttpRelayBackend : public RelayBackend {
public:
    explicit HttpRelayBackend(Backends::Send send) : _transport(std::move(send)) {}

    RELAY_BACKEND_OVERRIDES

private:
    QCoro::Task<HttpResponse> _send(HttpRequest request, QString what);

    Backends::Send _transport;
};
