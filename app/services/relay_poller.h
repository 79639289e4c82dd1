#pragma once

// Reads this library's relay mailbox in the background, so that peers that reach it only
// through the relay get their answers: one poll at a time, every few seconds, slower while
// the relay fails. Lives on the UI thread.

#include <chrono>
#include <functional>

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

class RelayBackend;

class RelayPoller final : public QObject {
public:
    // Gives true when a poll reached the relay; throws or gives false otherwise.
    using Poll = std::function<QCoro::Task<bool>()>;
    static constexpr std::chrono::milliseconds kInterval{5000};
    static constexpr std::chrono::milliseconds kSlowest{60000};

    explicit RelayPoller(Poll poll, std::chrono::milliseconds interval = kInterval, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(RelayPoller)

    // The application's: polls through `relay` (which must outlive it) when a relay is set up.
    static Poll pollThrough(RelayBackend& relay);

    void start();
    void stop();
    bool running() const { return _timer.isActive(); }
    std::chrono::milliseconds interval() const { return std::chrono::milliseconds(_timer.interval()); }
    int polls() const { return _polls; }

private:
    QCoro::Task<> tick();

    Poll _poll;
    QTimer _timer;
    std::chrono::milliseconds _interval;
    bool _busy = false;
    int _polls = 0;
};
