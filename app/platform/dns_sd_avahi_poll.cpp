#include "dns_sd_avahi_poll.h"

#include <sys/time.h>

#include <algorithm>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/timeval.h>

// Avahi may free a watch or a time-out from inside its own callback: the object is then only
// marked, and deleted once the callback has returned.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    bool inCallback = false;
    bool freed = false;

    void dispatch(AvahiWatchEvent event) {
        happened = event;
        inCallback = true;
        callback(this, fd, event, userdata);
        inCallback = false;
        happened = static_cast<AvahiWatchEvent>(0);
        if (freed) delete this;
    }

    // Notifiers are made only for the events asked for: libdbus keeps a reading and a writing watch
    // on one socket, and two enabled notifiers of one kind on a socket clash.
    void watchEvents(AvahiWatchEvent events) {
        const bool live = QCoreApplication::instance() != nullptr;
        const bool read = live && (events & AVAHI_WATCH_IN) != 0;
        const bool write = live && (events & AVAHI_WATCH_OUT) != 0;
        if (read && !readNotifier) readNotifier = makeNotifier(QSocketNotifier::Read, AVAHI_WATCH_IN);
        if (write && !writeNotifier) writeNotifier = makeNotifier(QSocketNotifier::Write, AVAHI_WATCH_OUT);
        if (readNotifier) readNotifier->setEnabled(read);
        if (writeNotifier) writeNotifier->setEnabled(write);
    }

    QSocketNotifier* makeNotifier(QSocketNotifier::Type type, AvahiWatchEvent event) {
        auto* notifier = new QSocketNotifier(fd, type);
        QObject::connect(notifier, &QSocketNotifier::activated, [this, event] { dispatch(event); });
        return notifier;
    }

    // The notifier may be the one whose signal is running: it goes later, cut off from this watch.
    // Without the application (a client freed at exit) no signal runs and nothing would delete it
    // later.
    ~AvahiWatch() {
        const bool live = QCoreApplication::instance() != nullptr;
        for (QSocketNotifier* notifier : {readNotifier, writeNotifier}) {
            if (!notifier) continue;
            QObject::disconnect(notifier, nullptr, nullptr, nullptr);
            if (live) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            } else {
                delete notifier;
            }
        }
    }
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
    bool inCallback = false;
    bool freed = false;

    // After the application object is gone (the client freed at exit) nothing is armed any more.
    void arm(const struct timeval* tv) {
        timer->stop();
        if (!tv || !QCoreApplication::instance()) return;
        // avahi_age: microseconds since `tv`, negative while it lies ahead.
        const AvahiUsec age = avahi_age(tv);
        const AvahiUsec wait = age >= 0 ? 0 : -age;
        timer->start(static_cast<int>(std::min<AvahiUsec>(wait / 1000, 24LL * 3600 * 1000)));
    }

    void fire() {
        inCallback = true;
        callback(this, userdata);
        inCallback = false;
        if (freed) delete this;
    }

    ~AvahiTimeout() {
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
        if (QCoreApplication::instance()) {
            timer->stop();
            timer->deleteLater();
        } else {
            delete timer;
        }
    }
};

namespace {

AvahiWatch* qtAvahiWatchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                            void* userdata) {
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->watchEvents(events);
    return watch;
}

void qtAvahiWatchUpdate(AvahiWatch* watch, AvahiWatchEvent events) { watch->watchEvents(events); }

AvahiWatchEvent qtAvahiWatchGetEvents(AvahiWatch* watch) { return watch->happened; }

void qtAvahiWatchFree(AvahiWatch* watch) {
    if (watch->inCallback) {
        watch->freed = true;
        watch->watchEvents(static_cast<AvahiWatchEvent>(0));
        return;
    }
    delete watch;
}

AvahiTimeout* qtAvahiTimeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                                void* userdata) {
    auto* timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer;
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, [timeout] { timeout->fire(); });
    timeout->arm(tv);
    return timeout;
}

void qtAvahiTimeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) { timeout->arm(tv); }

void qtAvahiTimeoutFree(AvahiTimeout* timeout) {
    if (timeout->inCallback) {
        timeout->freed = true;
        timeout->timer->stop();
        return;
    }
    delete timeout;
}

}  // namespace

QtAvahiPoll::QtAvahiPoll() {
    _api.userdata = this;
    _api.watch_new = qtAvahiWatchNew;
    _api.watch_update = qtAvahiWatchUpdate;
    _api.watch_get_events = qtAvahiWatchGetEvents;
    _api.watch_free = qtAvahiWatchFree;
    _api.timeout_new = qtAvahiTimeoutNew;
    _api.timeout_update = qtAvahiTimeoutUpdate;
    _api.timeout_free = qtAvahiTimeoutFree;
}
