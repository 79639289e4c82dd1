#pragma once

// Keeps a signed-in library in step with its account without the user asking: one background
// sync at start-up, one every 900 seconds, one on return to the foreground once enough time has
// passed since the last one started (120 seconds, or 900 after a failed or refused one), one
// right after this device joined an account, and one a few seconds after the library's data
// changed here: the core's change mark is read every few seconds, and a mark that moved and then
// held still for one reading starts a sync, so that a burst of edits syncs once.
// It does no account work itself: it is handed the account holder's probe, status refresh and
// tick, the change mark, and a clock. Native mode only: in HTTP mode the root never initialises
// it.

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
    static constexpr std::chrono::seconds kChangePoll{3};

    enum class Trigger { boot, periodic, resume, enrolled, localChange };

    struct Functions {
        std::function<QCoro::Task<bool>()> capabilityProbe;
        std::function<QCoro::Task<>()> refreshStatus;
        std::function<QCoro::Task<bool>()> tick;
        // The current time; the system's when empty.
        std::function<QDateTime()> clock;
        // The periodic timer's interval; 900 seconds but in tests.
        std::chrono::milliseconds period = kPeriod;
        // The core's mark of the library's last change; unset, local changes start no sync.
        std::function<QCoro::Task<std::optional<QString>>()> changeMark;
        // Whether this device is in an account now; unset counts as yes.
        std::function<bool()> signedIn;
        // How often the change mark is read.
        std::chrono::milliseconds changePoll = kChangePoll;
    };

    explicit AccountSyncScheduler(Functions functions, QObject* parent = nullptr);
    // Over the holder's probe, refresh and tick, with the system clock; a sync right after the
    // holder joined an account, and after local changes by `changeMark`.
    static std::unique_ptr<AccountSyncScheduler> production(
        AccountSyncProvider& provider, std::function<QCoro::Task<std::optional<QString>>()> changeMark = {},
        std::chrono::milliseconds changePoll = kChangePoll);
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
    // One reading of the change mark (the poll timer's job); starts the sync once a moved mark
    // held still.
    QCoro::Task<> pollLocalChanges();
    bool localChangePending() const { return _changePending; }
    bool changePollRunning() const;

private:
    QDateTime now() const;
    void spawnTick(Trigger trigger);

    Functions _fn;
    std::unique_ptr<QTimer> _timer;
    std::unique_ptr<QTimer> _changeTimer;
    std::optional<QString> _lastMark;
    bool _markRead = false;
    bool _changePending = false;
    bool _polling = false;
    bool _tickInFlight = false;
    bool _initialized = false;
    bool _observerAttached = false;
    bool _capable = false;
    bool _lastTickFailed = false;
    std::optional<QDateTime> _lastTickAt;
    int _ticksStarted = 0;
    QMetaObject::Connection _observer;
};
