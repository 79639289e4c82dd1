#pragma once

// Avahi's main-loop abstraction over the Qt event loop: its sockets become QSocketNotifiers and
// its time-outs QTimers, so every Avahi callback runs on the thread that made the poll.

#include <avahi-common/watch.h>

class QtAvahiPoll final {
public:
    QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll&) = delete;
    QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

    const AvahiPoll* api() const { return &_api; }

private:
    AvahiPoll _api{};
};
