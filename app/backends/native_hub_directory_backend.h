#pragma once

// The directory hub through the core in this process.

#include "backends/hub_directory_backend.h"

class FfiService;

class NativeHubDirectoryBackend final : public HubDirectoryBackend {
public:
    explicit NativeHubDirectoryBackend(FfiService& core);

    HUB_DIRECTORY_BACKEND_OVERRIDES

private:
    FfiService& _core;
};
