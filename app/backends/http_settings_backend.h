#pragma once

// The settings with a core server: it names its own library, and takes the search sources in
// its profile (merging them by name) without reading them back to this application.

#include "backends/backends.h"
#include "backends/settings_backend.h"

class HttpSettingsBackend final : public SettingsBackend {
public:
    explicit HttpSettingsBackend(Backends::Send send) : _transport(std::move(send)) {}

    SETTINGS_BACKEND_OVERRIDES

private:
    Backends::Send _transport;
};
