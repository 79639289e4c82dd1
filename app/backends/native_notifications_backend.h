#pragma once

// Notifications and the operation log over the core in this process.

#include "backends/notifications_backend.h"

class FfiService;

class NativeNotificationsBackend final : public NotificationsBackend {
public:
    explicit NativeNotificationsBackend(FfiService& ffi) : _ffi(ffi) {}

    NOTIFICATIONS_BACKEND_OVERRIDES

private:
    FfiService& _ffi;
};
