#pragma once

// The run's lifecycle around the router: keeping the core's server alive when the window comes
// back, shutting the core down before the process ends, and the work that waits for the first
// frame (directory hub start-up, the identity-recovery prompt, the recommendations warm-up).

#include <chrono>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "config/startup_subsystems.h"

class Router;
class ThemeProvider;

class AppLifecycle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLifecycle)

public:
    // True when the local server answers (restarting it when needed).
    using ServerCheck = std::function<QCoro::Task<bool>()>;
    // Closes the core's session and so its database; fails with the core's error.
    using Shutdown = std::function<QCoro::Task<>()>;

    AppLifecycle(Router& router, ThemeProvider& settings, StartupSubsystems subsystems, QObject* parent = nullptr);

    // Run on each return to the window; none (the default) where no local server of ours runs.
    void setServerCheck(ServerCheck check) { _serverCheck = std::move(check); }
    // Run by shutdownBackend(); none (the default) where no core of ours runs.
    void setShutdown(Shutdown shutdown) { _shutdown = std::move(shutdown); }
    void setWarmUpDelay(std::chrono::milliseconds delay) { _warmUpDelay = delay; }
    // Follows the application's state changes from now on.
    void observeApplicationState();

    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void resumed();
    // Runs the shutdown and waits for it, so the database is closed; failures are logged.
    QCoro::Task<> shutdownBackend();
    // After the first frame.
    void afterFirstFrame();
    void _maybeShowIdentityRecovery();
    void _scheduleDiscoveryWarmUp();
    bool warmUpPending() const { return _warmUpTimer.isActive(); }

private:
    QPointer<Router> _router;
    ThemeProvider& _settings;
    StartupSubsystems _subsystems;
    ServerCheck _serverCheck;
    Shutdown _shutdown;
    std::chrono::milliseconds _warmUpDelay{3000};
    QTimer _warmUpTimer;
    Qt::ApplicationState _lastState = Qt::ApplicationInactive;
};
