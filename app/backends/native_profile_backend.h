#pragma once

// The profile with the core in this process: its local server keeps the profile, the
// preferences stand in while that server cannot be reached, and the search sources' keys live
// in the secure store.

#include "backends/profile_backend.h"

class FfiService;

class NativeProfileBackend final : public ProfileBackend {
public:
    explicit NativeProfileBackend(FfiService& core) : _core(core) {}

    PROFILE_BACKEND_OVERRIDES

private:
    FfiService& _core;
};
