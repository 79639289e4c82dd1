#pragma once

// The settings over the core in this process.

#include "backends/settings_backend.h"

class FfiService;

class NativeSettingsBackend final : public SettingsBackend {
public:
    explicit NativeSettingsBackend(FfiService& core) : _core(core) {}

    SETTINGS_BACKEND_OVERRIDES

private:
    FfiService& _core;
};
