#pragma once

// The application root: the base address of the core API client, the services and the
// shared state holders (its context), the background work of the whole run, the router
// beneath them and the window. Screens get what they need from here.

#include <memory>
#include <optional>

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "config/startup_sequence.h"
#include "config/startup_subsystems.h"
#include "state/app_context.h"

class ApiService;
class AppLifecycle;
class AuthService;
class BookRefreshNotifier;
class Backends;
class DeepLinkHandler;
class GamesBackend;
class MainWindow;
class ProviderNotificationSource;
class Router;
class RouterLibraryNavigator;
class RouterShellNavigator;
class ShellNavigator;
class ThemeProvider;

struct AppRootOptions {
    StartupSubsystems subsystems = StartupSubsystems::standard();
    // The device's name for the first-run path; startup::getDeviceName when unset.
    std::function<std::optional<QString>()> deviceName;
};

class AppRoot final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppRoot)

public:
    explicit AppRoot(StartupResult startup, AppRootOptions options = {}, QObject* parent = nullptr);
    ~AppRoot() override;

    // Every feature module's routes, in match order, over a context whose navigation is set.
    static void installModules(Router& router, AppContext& context);

    AppContext& context() { return _context; }
    const QHash<QString, QString>& environment() const { return _environment; }
    ThemeProvider& settings() { return _context.settings(); }
    AuthService& auth() { return _context.auth(); }
    ApiService& api() { return _context.api(); }
    BookRefreshNotifier& bookRefresh() { return _context.bookRefresh(); }
    Router& router() { return *_router; }
    // What the navigation shell moves with: the router.
    ShellNavigator& shellNavigator();
    AppLifecycle& lifecycle() { return *_lifecycle; }
    DeepLinkHandler& deepLinks() { return *_deepLinks; }
    QWidget* window() const;

    // Shows the window at `location` (the initial location for none), hands the launch link to
    // the deep-link handling and runs the after-first-frame work. The lifecycle's observation of
    // the application state is started by the caller.
    void start(const QString& location = {}, const std::optional<QUrl>& launchLink = std::nullopt);
    // Shuts the core down and waits for it; then quitFinished. Runs once.
    QCoro::Task<> quit();
    // The window's close: each screen holding unsaved work is asked first; any "no" keeps the
    // window open, else the quit runs.
    QCoro::Task<> closeAfterAsking();

signals:
    void quitFinished();

private:
    // Start-up's backends and holders, handed over.
    static AppContext::Inputs contextInputs(StartupResult& startup);
    void startBackgroundWork();
    void buildRouter();
    // The navigation handed to the modules, then the modules.
    void registerScreens();
    // After the first frame: the five flash messages and the new-peer intake.
    void registerFlashMessages();
    // Makes the settings' theme the application's when its style or banner colour changed.
    void applyTheme();

    QHash<QString, QString> _environment;
    AppRootOptions _options;
    // The run's backends, which work start-up began may still use: they outlive the holders.
    std::shared_ptr<Backends> _backends;
    AppContext _context;
    std::unique_ptr<Router> _router;
    std::unique_ptr<RouterShellNavigator> _shellNavigator;
    std::unique_ptr<RouterLibraryNavigator> _libraryNavigator;
    // What the app bars' bell shows: the notification holder's count and list.
    std::unique_ptr<ProviderNotificationSource> _bellSource;
    std::optional<std::pair<QString, QColor>> _appliedTheme;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<DeepLinkHandler> _deepLinks;
    bool _quitting = false;
    bool _askingToClose = false;
};

// Asks for the current connection types; metered when neither Wi-Fi nor Ethernet is among them,
// and when the check fails. Then refreshes the game leaderboards; nothing waits for it.
void prewarmLeaderboards(GamesBackend& games);
