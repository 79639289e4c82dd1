/*
 * Decides when a background account sync starts and runs it through the functions handed in. The
 * timers, the return to the foreground, a fresh enrolment and a settled local change lead to
 * tick(), which notes when it began and how it ended; the resume gap and the change poll read
 * those notes. Ticks do nothing until initialize() has found the core capable. A coroutine here
 * can outlive the scheduler while it waits, so each one checks a QPointer to itself before it
 * touches members again.
 */
#include "state/account_sync_scheduler.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "state/account_sync_provider.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

AccountSyncScheduler::AccountSyncScheduler(Functions functions, QObject* parent) : QObject(parent), _fn(std::move(functions)) {}

std::unique_ptr<AccountSyncScheduler> AccountSyncScheduler::production(
    AccountSyncProvider& provider, std::function<QCoro::Task<std::optional<QString>>()> changeMark,
    std::chrono::milliseconds changePoll) {
    // The functions hold a guarded pointer, so once the provider is gone the probe, the tick and
    // signedIn answer false and the refresh does nothing.
    QPointer<AccountSyncProvider> holder(&provider);
    Functions fn;
    fn.capabilityProbe = [holder]() -> QCoro::Task<bool> {
        if (!holder) co_return false;
        co_return co_await holder->accountSyncCapable();
    };
    fn.refreshStatus = [holder]() -> QCoro::Task<> {
        if (holder) co_await holder->refreshStatus();
    };
    fn.tick = [holder]() -> QCoro::Task<bool> {
        if (!holder) co_return false;
        co_return co_await holder->autoSyncTick();
    };
    fn.changeMark = std::move(changeMark);
    fn.changePoll = changePoll;
    fn.signedIn = [holder] { return holder && holder->status().signedIn; };
    auto scheduler = std::make_unique<AccountSyncScheduler>(std::move(fn));
    // A device that just joined holds nothing of the account yet.
    connect(&provider, &AccountSyncProvider::enrolled, scheduler.get(),
            [s = scheduler.get()] { s->spawnTick(Trigger::enrolled); });
    return scheduler;
}

AccountSyncScheduler::~AccountSyncScheduler() { dispose(); }

QDateTime AccountSyncScheduler::now() const { return _fn.clock ? _fn.clock() : QDateTime::currentDateTime(); }

QCoro::Task<> AccountSyncScheduler::initialize() {
    if (_initialized) co_return;
    // Set before the first wait, so a second call made while the probe is still running also
    // returns at once. An incapable or failed probe is therefore not tried again.
    _initialized = true;
    QPointer<AccountSyncScheduler> self(this);
    bool capable = false;
    try {
        capable = co_await _fn.capabilityProbe();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AccountSyncScheduler capability probe failed: ") + errorText(std::current_exception());
        capable = false;
    }
    if (!self) co_return;
    _capable = capable;
    if (!_capable) co_return;

    if (!_observerAttached) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            _observer = connect(app, &QGuiApplication::applicationStateChanged, this,
                                &AccountSyncScheduler::didChangeAppLifecycleState);
            _observerAttached = true;
        } else {
            qWarning().noquote() << QStringLiteral("AccountSyncScheduler observer attach skipped: ") +
                                        QStringLiteral("no graphical application");
        }
    }
    // The timers start before the status refresh, so a slow refresh does not hold back the
    // periodic sync.
    _timer = std::make_unique<QTimer>();
    _timer->setInterval(_fn.period);
    connect(_timer.get(), &QTimer::timeout, this, [this] { spawnTick(Trigger::periodic); });
    _timer->start();
    if (_fn.changeMark) {
        _changeTimer = std::make_unique<QTimer>();
        _changeTimer->setInterval(_fn.changePoll);
        connect(_changeTimer.get(), &QTimer::timeout, this, [this] { zone::spawn(pollLocalChanges()); });
        _changeTimer->start();
    }

    try {
        co_await _fn.refreshStatus();
    } catch (...) {
        // The holder logs its own failures; a status that cannot be read leaves it signed out.
        zone::reportUncaught(std::current_exception());
    }
    if (!self) co_return;
    co_await tick(Trigger::boot);
}

void AccountSyncScheduler::didChangeAppLifecycleState(Qt::ApplicationState state) {
    if (_initialized && _capable && state == Qt::ApplicationActive) spawnTick(Trigger::resume);
}

void AccountSyncScheduler::spawnTick(Trigger trigger) { zone::spawn(tick(trigger)); }

QCoro::Task<> AccountSyncScheduler::tick(Trigger trigger) {
    if (!_capable) co_return;
    // Only a resume is held back by the gap, which counts from the start of the last tick. After a
    // success at 10:00:00, a return at 10:01:30 is 90 seconds on, under 120, and is skipped; one
    // at 10:02:00 runs. After a failure the same return waits until 10:15:00.
    if (trigger == Trigger::resume && _lastTickAt) {
        const auto gap = _lastTickFailed ? kGapAfterFailure : kGapAfterSuccess;
        if (_lastTickAt->secsTo(now()) < gap.count()) co_return;
    }
    _lastTickAt = now();
    ++_ticksStarted;
    _tickInFlight = true;
    QPointer<AccountSyncScheduler> self(this);
    bool ok = false;
    try {
        ok = co_await _fn.tick();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AccountSyncScheduler tick error: ") + errorText(std::current_exception());
        ok = false;
    }
    if (!self) co_return;
    _tickInFlight = false;
    _lastTickFailed = !ok;
}

bool AccountSyncScheduler::changePollRunning() const { return _changeTimer && _changeTimer->isActive(); }

// Readings A, A, B, B show the steps: the first A is the baseline, the second changes nothing, the
// first B marks a change as pending, and the second B starts the sync. A reading C instead of the
// second B would postpone it again.
QCoro::Task<> AccountSyncScheduler::pollLocalChanges() {
    // A reading slower than the poll interval would overlap the next one; _polling turns the later
    // one away.
    if (!_capable || !_fn.changeMark || _polling) co_return;
    QPointer<AccountSyncScheduler> self(this);
    _polling = true;
    std::optional<QString> mark;
    // An empty mark is a valid reading, so success is tracked apart from it; otherwise a failed
    // read would look like a moved mark.
    bool read = false;
    try {
        mark = co_await _fn.changeMark();
        read = true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AccountSyncScheduler change mark unreadable: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    _polling = false;
    if (!read) co_return;
    if (!_markRead) {
        _markRead = true;
        _lastMark = mark;
        co_return;
    }
    if (mark != _lastMark) {
        // Still changing: the sync waits for a reading that finds it still.
        _lastMark = mark;
        _changePending = true;
        co_return;
    }
    if (!_changePending) co_return;
    // A change made outside any account has nothing to go to; a sync under way leaves it for
    // the next reading. What a sync merged here moves the mark too, and costs one sync more.
    if (_fn.signedIn && !_fn.signedIn()) {
        _changePending = false;
        co_return;
    }
    if (_tickInFlight) co_return;
    // Cleared before the wait, because polling goes on during the sync and a mark that moves
    // meanwhile must be able to set it again.
    _changePending = false;
    co_await tick(Trigger::localChange);
}

// Can be called repeatedly: the owner calls it early and the destructor calls it again. It stops
// new triggers from the timers and the application state, but does not cancel a tick already
// waiting.
void AccountSyncScheduler::dispose() {
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
    if (_changeTimer) {
        _changeTimer->stop();
        _changeTimer.reset();
    }
    if (_observerAttached) {
        disconnect(_observer);
        _observerAttached = false;
    }
}
