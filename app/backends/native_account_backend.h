#pragma once

// The household over the core in this process, which has no users: every sign-in is local.

#include "backends/account_backend.h"

class FfiService;

class NativeAccountBackend final : public AccountBackend {
public:
    explicit NativeAccountBackend(FfiService& core) : _core(core) {}

    ACCOUNT_BACKEND_OVERRIDES

    bool needsSignIn() const override { return false; }

    // A fresh token for a local session: a fixed prefix and digits from the system's random source.
    static QString makeLocalSessionToken();

private:
    FfiService& _core;
};
