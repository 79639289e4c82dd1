/*
 * Turns application state changes, the first frame and the quit into calls of hooks that others
 * supply. Spawned hooks run detached, so the caller doesn't wait for them; shutdownBackend() is a
 * task its caller awaits. The resume and shutdown hooks are copied into their coroutines, so
 * replacing the member during a wait does no harm. The router is held weakly but the settings by
 * reference, so the settings must outlive this object.
 */
#include "app_lifecycle.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWidget>

#include "state/app_globals.h"
#include "navigation/router.h"
#include "state/theme_provider.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"

namespace {

QCoro::Task<> checkServer(AppLifecycle::ServerCheck check) {
    const bool running = co_await check();
    if (!running) qWarning().noquote() << QStringLiteral("Server unavailable after app resume");
}

QCoro::Task<> syncCatalogOnResume(std::function<QCoro::Task<>()> sync) {
    try {
        co_await sync();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Catalog sync on resume skipped: ") + errorText(std::current_exception());
    }
}

}  // namespace

AppLifecycle::AppLifecycle(Router& router, ThemeProvider& settings, StartupSubsystems subsystems, QObject* parent)
    : QObject(parent),
      _router(&router),
      _settings(settings),
      _subsystems(std::move(subsystems)) {
    _warmUpTimer.setSingleShot(true);
    connect(&_warmUpTimer, &QTimer::timeout, this, [this] {
        if (!_subsystems.warmUpRecommendations) return;
        // Languages are read when the timer fires, so a change made during the delay still counts.
        const QStringList reading = _settings.userLanguages();
        const QStringList readers = language_constants::resolveReaderLanguages(_settings.locale().languageCode(), reading);
        zone::spawn(_subsystems.warmUpRecommendations(reading, readers));
    });
}

void AppLifecycle::observeApplicationState() {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::didChangeAppLifecycleState);
}

// The stored state starts as Inactive, so the first Active counts as a return too: Active, Active
// runs resumed() once.
void AppLifecycle::didChangeAppLifecycleState(Qt::ApplicationState state) {
    // Only a return from the background counts, not every focus change inside the window.
    const bool returned = state == Qt::ApplicationActive && _lastState != Qt::ApplicationActive;
    _lastState = state;
    if (returned) resumed();
}

void AppLifecycle::resumed() {
    if (_serverCheck) zone::spawn(checkServer(_serverCheck));
    if (_subsystems.hubSyncCatalogIfDirty) zone::spawn(syncCatalogOnResume(_subsystems.hubSyncCatalogIfDirty));
}

QCoro::Task<> AppLifecycle::shutdownBackend() {
    if (!_shutdown) co_return;
    // The copy stays in the coroutine's frame and nothing after the wait touches a member, so this
    // object may go meanwhile.
    const Shutdown shutdown = _shutdown;
    try {
        QCoro::Task<> closing = shutdown();
        co_await closing;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Backend detach hook failed: ") + errorText(std::current_exception());
    }
}

void AppLifecycle::afterFirstFrame() {
    if (_subsystems.hubInitAndSyncCatalog) zone::spawn(_subsystems.hubInitAndSyncCatalog());
    _maybeShowIdentityRecovery();
    _scheduleDiscoveryWarmUp();
}

void AppLifecycle::_maybeShowIdentityRecovery() {
    if (!pendingIdentityRecoveryUuid) return;
    const QString uuid = *pendingIdentityRecoveryUuid;
    // Cleared before the view is checked, so an identifier is tried once even when the dialog is
    // skipped.
    pendingIdentityRecoveryUuid.reset();
    QWidget* view = _router ? _router->view() : nullptr;
    if (!view || !view->window()->isVisible()) {
        qWarning().noquote() << QStringLiteral("Identity recovery: navigator not yet mounted, skipping dialog");
        return;
    }
    _subsystems.showIdentityRecovery(uuid, _subsystems.identityRepairPeers);
}

void AppLifecycle::_scheduleDiscoveryWarmUp() {
    // Scheduling again restarts the full delay: with 3000 ms, calls at 0 and 2000 fire once, at
    // 5000.
    _warmUpTimer.stop();
    _warmUpTimer.start(_warmUpDelay);
}
