#pragma once

// The household and the account with a core server, which keeps neither (account sync runs in
// the core in this process only): those calls are unsupported, and account sync answers that
// it is not capable. The sign-in is the server's.

#include "backends/account_backend.h"

class ApiService;

class HttpAccountBackend final : public AccountBackend {
public:
    // `api`'s main client carries the sign-in; it must outlive the backend.
    explicit HttpAccountBackend(ApiService& api) : _api(api) {}

    ACCOUNT_BACKEND_OVERRIDES

    bool needsSignIn() const override { return true; }

private:
    ApiService& _api;
};
