/*
 * Runs a supplied poll from a repeating timer and adapts the timer's pace to the outcome. A poll
 * that throws counts as one that gave false.
 */
#include "relay_poller.h"

#include <QPointer>

#include "backends/relay_backend.h"
#include "utils/guarded_zone.h"

RelayPoller::RelayPoller(Poll poll, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), _poll(std::move(poll)), _interval(interval) {
    _timer.setInterval(_interval);
    connect(&_timer, &QTimer::timeout, this, [this] { zone::spawn(tick()); });
}

RelayPoller::Poll RelayPoller::pollThrough(RelayBackend& relay) {
    // The configuration is read at every poll, so a relay set up later is picked up without a
    // restart.
    return [&relay]() -> QCoro::Task<bool> {
        QCoro::Task<std::optional<RelayConfig>> reading = relay.getRelayConfig();
        const std::optional<RelayConfig> config = co_await reading;
        // Without a relay there is nothing to read: not a failure.
        if (!config) co_return true;
        QCoro::Task<> polling = relay.pollRelayNow();
        co_await polling;
        co_return true;
    };
}

void RelayPoller::start() { _timer.start(); }

// Doesn't cancel a poll under way; that one still finishes and is counted.
void RelayPoller::stop() { _timer.stop(); }

QCoro::Task<> RelayPoller::tick() {
    // The timer keeps firing during a slow poll, so overlapping ticks are dropped.
    if (_busy) co_return;
    _busy = true;
    const QPointer<RelayPoller> self(this);
    bool reached = false;
    try {
        QCoro::Task<bool> poll = _poll();
        reached = co_await poll;
    } catch (...) {
        // Logged by the poll itself; the slower pace is the answer.
    }
    // The poller may be destroyed during the wait, so no member may be touched before this test.
    if (!self) co_return;
    _busy = false;
    ++_polls;
    // Failures double the wait: 5, 10, 20, 40, then 60 seconds, where it is capped. One success
    // restores the base interval.
    const auto next = reached ? _interval : std::min(kSlowest, std::chrono::milliseconds(_timer.interval() * 2));
    _timer.setInterval(next);
}
