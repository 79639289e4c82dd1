#pragma once

// Keeps a signed-in library in step with its account without the user asking: one background
// sync at start-up, one every 900 seconds, and one on return to the foreground once enough time
// has passed since the last one started (120 seconds, or 900 after a failed or refused one).
// It does no account work itself: it is handed the account holder's probe, status refresh and
// tick, and a clock. Native mode only: in HTTP mode the root never initialises it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <qcoro/qcorotask.h>

class AccountSyncProvider;
class QTimer;

class AccountSyncScheduler final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSyncScheduler)

public:
    static constexpr std::chrono::seconds kPeriod{900};
    static constexpr std::chrono::seconds kGapAfterFailure{900};
    static constexpr std::chrono::seconds kGapAfterSuccess{120};

    enum class Trigger { boot, periodic, resume };

    struct Functions {
        std::function<QCoro::Task<bool>()> capabilityProbe;
        std::function<QCoro::Task<>()> refreshStatus;
        std::function<QCoro::Task<bool>()> tick;
        // The current time; the system's when empty.
        std::function<QDateTime()> clock;
        // The periodic timer's interval; 900 seconds but in tests.
        std::chrono::milliseconds period = kPeriod;
    };

    explicit AccountSyncScheduler(Functions functions, QObject* parent = nullptr);
    // Over the holder's probe, refresh and tick, with the system clock.
    static std::unique_ptr<AccountSyncScheduler> production(AccountSyncProvider& provider);
    ~AccountSyncScheduler() override;

    // The start-up sequence, once; a second call does nothing.
    QCoro::Task<> initialize();
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void dispose();

    bool initialized() const { return _initialized; }
    bool capable() const { return _capable; }
    bool observerAttached() const { return _observerAttached; }
    bool hasTimer() const { return _timer != nullptr; }
    bool lastTickFailed() const { return _lastTickFailed; }
    std::optional<QDateTime> lastTickAt() const { return _lastTickAt; }
    // The ticks started so far, whatever their outcome (tests).
    int ticksStarted() const { return _ticksStarted; }

    QCoro::Task<> tick(Trigger trigger);

private:
    QDateTime now() const;
    void spawnTick(Trigger trigger);

    Functions _fn;
    std::unique_ptr<QTimer> _timer;
    bool _initialized = false;
    bool _observerAttached = false;
    bool _capable = false;
    bool _lastTickFailed = false;
    std::optional<QDateTime> _lastTickAt;
    int _ticksStarted = 0;
    QMetaObject::Connection _observer;
};
