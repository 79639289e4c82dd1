/*
 * Runs the account holder's sync tick from three triggers that all end in tick(). initialize()
 * probes the capability, attaches the application state observer, starts the timer, refreshes the
 * status and then awaits the boot tick; a probe that fails or answers no stops it before anything
 * is attached. tick() keeps its start time and outcome, which decide whether a later return to the
 * foreground may tick again. The members are touched after an await only once a QPointer shows
 * that the scheduler still exists.
 */
#include "providers/account_sync_scheduler.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "providers/account_sync_provider.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

AccountSyncScheduler::AccountSyncScheduler(Functions functions, QObject* parent) : QObject(parent), _fn(std::move(functions)) {}

std::unique_ptr<AccountSyncScheduler> AccountSyncScheduler::production(AccountSyncProvider& provider) {
    // The functions can outlive the provider. The pointer then reads null: probe and tick answer
    // false, and the refresh does nothing.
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
    return std::make_unique<AccountSyncScheduler>(std::move(fn));
}

AccountSyncScheduler::~AccountSyncScheduler() { dispose(); }

QDateTime AccountSyncScheduler::now() const { return _fn.clock ? _fn.clock() : QDateTime::currentDateTime(); }

QCoro::Task<> AccountSyncScheduler::initialize() {
    if (_initialized) co_return;
    // Set before the first await, so a second call made while the probe is pending returns at
    // once. It stays set after a failed probe, which is therefore not repeated.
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
    _timer = std::make_unique<QTimer>();
    _timer->setInterval(_fn.period);
    connect(_timer.get(), &QTimer::timeout, this, [this] { spawnTick(Trigger::periodic); });
    _timer->start();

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
    if (trigger == Trigger::resume && _lastTickAt) {
        // A tick started 300 seconds ago lets a resume through if it succeeded (300 >= 120) but
        // not if it failed (300 < 900). Boot and periodic ticks skip this check.
        const auto gap = _lastTickFailed ? kGapAfterFailure : kGapAfterSuccess;
        if (_lastTickAt->secsTo(now()) < gap.count()) co_return;
    }
    // Noted before the await, so a resume that arrives while this tick is running is measured
    // against its start.
    _lastTickAt = now();
    ++_ticksStarted;
    QPointer<AccountSyncScheduler> self(this);
    bool ok = false;
    try {
        ok = co_await _fn.tick();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AccountSyncScheduler tick error: ") + errorText(std::current_exception());
        ok = false;
    }
    if (self) _lastTickFailed = !ok;
}

void AccountSyncScheduler::dispose() {
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
    if (_observerAttached) {
        disconnect(_observer);
        _observerAttached = false;
    }
}
