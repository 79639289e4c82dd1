#pragma once

// The one facade through which the application calls the core in native mode. Every
// core-calling method wraps one core_api operation under one of the failure rules of
// ffi_failure_rules.h; the methods of each family of operations live in their own
// ffi_service_<family>.cpp.

#include <QtGlobal>

class FfiService final {
public:
    // The shared instance.
    static FfiService& instance();

    // Whether start-up loaded the core, opened its database and handed it the hub address.
    bool initialized() const { return _initialized; }
    void markInitialized() { _initialized = true; }

private:
    FfiService() = default;
    Q_DISABLE_COPY_MOVE(FfiService)

    bool _initialized = false;
};
