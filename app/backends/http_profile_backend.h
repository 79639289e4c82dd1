#pragma once

// The profile kept by a core server.

#include <functional>

#include "backends/backends.h"
#include "backends/profile_backend.h"

class HttpProfileBackend final : public ProfileBackend {
public:
    // `serverUrl`: the server's address, for the configuration's `url`; unset, it has none.
    explicit HttpProfileBackend(Backends::Send send, std::function<QString()> serverUrl = {})
        : _transport(std::move(send)), _serverUrl(std::move(serverUrl)) {}

    PROFILE_BACKEND_OVERRIDES

private:
    Backends::Send _transport;
    std::function<QString()> _serverUrl;
};
