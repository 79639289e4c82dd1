#pragma once

// Notifications and the operation log in HTTP mode. The core's server keeps both to the
// process that runs the core: every call fails with BackendError (Unsupported).

#include "backends/backends.h"
#include "backends/notifications_backend.h"

class HttpNotificationsBackend final : public NotificationsBackend {
public:
    explicit HttpNotificationsBackend(Backends::Send send) : _transport(std::move(send)) {}

    NOTIFICATIONS_BACKEND_OVERRIDES

private:
    // Kept for the routes the server may offer one day; nothing is sent today.
    Backends::Send _transport;
};
