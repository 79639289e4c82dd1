/*
 * Builds the running application from the start-up result and takes it down again. The constructor
 * wires the router, shell, screens, window, lifecycle and link handler around one AppContext,
 * which owns the state they share; start() then shows the first screen and leaves the remaining
 * work to the next turn of the event loop. Much of the wiring passes raw pointers into the context
 * or into members here, so the order in buildRouter() and the reverse dependencies in the
 * destructor matter. Closing runs from the window's request through closeAfterAsking() to quit(),
 * which shuts the core down before the window may close.
 */
#include "app_root.h"

#include "backends/account_backend.h"
#include "backends/backends.h"
#include "backends/games_backend.h"
#include "backends/peers_backend.h"
#include "backends/settings_backend.h"

#include <QApplication>
#include <QDebug>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

#include "state/ui_text.h"
#include "navigation/deep_link.h"
#include "platform/http_client.h"
#include "root/app_redirect.h"
#include "widgets/shell/library_rename_hooks.h"
#include "navigation/router.h"
#include "root/router_navigators.h"
#include "state/book_refresh_notifier.h"
#include "state/ownership_preference_provider.h"
#include "state/sort_preference_provider.h"
#include "state/theme_provider.h"
#include "state/hub_directory_provider.h"
#include "widgets/import/import_actions.h"
#include "root/app_lifecycle.h"
#include "root/main_window.h"
#include "screens/error_screen.h"
#include "state/recommendation_provider.h"
#include "state/account_sync_scheduler.h"
#include "screens/account/account_module.h"
#include "screens/add_book/add_book_module.h"
#include "screens/author/author_module.h"
#include "screens/book_details/book_details_module.h"
#include "screens/catalogue_tools/catalogue_tools_module.h"
#include "screens/external_search/external_search_module.h"
#include "screens/collections/collections_module.h"
#include "screens/curated_lists/curated_lists_module.h"
#include "screens/shared_lists/shared_lists_module.h"
#include "screens/copies/copies_module.h"
#include "screens/dashboard/dashboard_module.h"
#include "screens/statistics/statistics_module.h"
#include "screens/dev_screens/dev_screens_module.h"
#include "screens/edit_book/edit_book_module.h"
#include "screens/feedback/feedback_module.h"
#include "screens/games/games_module.h"
#include "screens/help/help_module.h"
#include "screens/contacts/contacts_module.h"
#include "screens/lending/lending_module.h"
#include "screens/loans/loans_module.h"
#include "screens/library/library_module.h"
#include "screens/login/login_module.h"
#include "screens/network/network_module.h"
#include "screens/invite/invite_module.h"
#include "screens/notes/notes_module.h"
#include "screens/notifications/notifications_module.h"
#include "screens/peer_catalogue/peer_catalogue_module.h"
#include "screens/onboarding/onboarding_module.h"
#include "screens/scanner/scanner_module.h"
#include "screens/settings/settings_module.h"
#include "screens/backup/backup_module.h"
#include "screens/shelves/shelves_module.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "services/api_service.h"
#include "services/sync_service.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/messages/flash_editors.h"
#include "widgets/controls/leave_guard.h"
#include "widgets/messages/flash_message_bar.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/provider_notification_source.h"
#include "state/notification_provider.h"
#include "widgets/book_views/cached_book_cover.h"
#include "state/flash_hosts.h"
#include "platform/preferences_store.h"

namespace {

// Errs on the side of metered: with no network backend, no information or any medium other than
// Ethernet and Wi-Fi, such as cellular or unknown, the answer is true.
bool meteredConnection() {
    // Qt gives no instance until a backend is loaded, so the first call loads one and later calls
    // reuse it.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium)) {
        return true;
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return true;
    const auto medium = info->transportMedium();
    return medium != QNetworkInformation::TransportMedium::Ethernet &&
           medium != QNetworkInformation::TransportMedium::WiFi;
}

// The function is taken by value so that it lives in the coroutine's frame during the wait. The
// notifier is a weak pointer because the application may close before the covers arrive.
QCoro::Task<> enrichCovers(std::function<QCoro::Task<int>()> enrich, QPointer<BookRefreshNotifier> notifier) {
    const int filled = co_await enrich();
    // Nothing filled means nothing to redraw, so the views are refreshed only from one cover
    // upwards.
    if (filled <= 0) co_return;
    logLine(QStringLiteral("Enriched %1 book covers").arg(filled));
    if (notifier) notifier->refresh();
}

}  // namespace

// Moves the scheduler and the settings out of the start-up result, so nothing may read those two
// from it afterwards. The backends are not moved, since the constructor takes them for its own
// member as well.
AppContext::Inputs AppRoot::contextInputs(StartupResult& startup) {
    return {.backupScheduler = std::move(startup.backupScheduler),
            .settings = std::move(startup.settings),
            .backends = startup.backends};
}

void prewarmLeaderboards(GamesBackend& games) { zone::spawn(games.refreshAllLeaderboards(meteredConnection())); }

AppRoot::AppRoot(StartupResult startup, AppRootOptions options, QObject* parent)
    : QObject(parent),
      _environment(startup.environment),
      _options(std::move(options)),
      _backends(startup.backends),
      _context(contextInputs(startup)) {
    // Must come before buildRouter(), which copies this function into the redirect; a default set
    // later would not reach it.
    if (!_options.deviceName) _options.deviceName = startup::getDeviceName;
    buildRouter();
}

AppRoot::~AppRoot() {
    // Work still awaiting the core's server ends here, while the screens and holders it resumes
    // into are all alive: its replies are aborted and it finishes with a cancel.
    api().mainClient().close();
    // Views and their router go first: they hold on to the holders until the end. The holders
    // follow when the context goes.
    _deepLinks.reset();
    // The lifecycle goes before the router and the context, because its hooks hold plain pointers
    // to the backends and providers. Its destruction also cancels the first-frame callback that
    // start() posted, which captures this object.
    _lifecycle.reset();
    // The shells hold plain pointers to the navigator and the bell source, so both members are
    // released only after the router and the window.
    _router.reset();
    _shellNavigator.reset();
    _libraryNavigator.reset();
    _window.reset();
    _bellSource.reset();
}

// These tasks are spawned without waiting for one another, so a slow one doesn't hold back the
// rest. The hooks come straight from the options and get no fallback in buildRouter(), so the
// caller has to supply them.
void AppRoot::startBackgroundWork() {
    const StartupSubsystems& s = _options.subsystems;
    zone::spawn(s.cleanupStalePeerBooksCache());
    zone::spawn(enrichCovers(s.enrichMissingCovers, &bookRefresh()));
    prewarmLeaderboards(_context.backends().games());
    zone::spawn(_context.notifications().init());
    // Avatars are synced from here only where this backend contacts peers itself.
    if (_context.backends().peers().reachesPeersItself()) s.startAvatarSync();
    // Without an account to sync the scheduler finds its probe answering no and stays idle.
    zone::spawn(_context.accountSyncScheduler().initialize());
}

// The order counts: language and theme come before any widget, the shell navigator before the
// services that point to it, the screens before the window, and the router before the lifecycle
// and link handler that refer to it.
void AppRoot::buildRouter() {
    ThemeProvider* store = &settings();
    ui_text::setLanguage(store->locale().languageCode());
    // Widgets built from here on take the theme's palette and style sheet.
    applyTheme();
    _router = std::make_unique<Router>(RouteTable());
    auto deviceName = _options.deviceName;
    // Read once and captured by value, so the choice between server and local sign-in holds for as
    // long as this router lives.
    const bool needsSignIn = _context.backends().account().needsSignIn();
    // The lambda only forwards to the coroutine, which takes its own copies of the address and the
    // name function. A redirect that is still waiting therefore doesn't depend on the lambda.
    _router->setGlobalRedirect([store, deviceName, needsSignIn](QUrl uri) {
        return app_redirect::redirect(std::move(uri), store, deviceName, needsSignIn);
    });
    Router* router = _router.get();
    _shellNavigator = std::make_unique<RouterShellNavigator>(*router);
    ShellNavigator* navigator = _shellNavigator.get();
    FlashBarServices flashBar{.flashes = &_context.flashes(),
                              .navigator = navigator,
                              .settings = store,
                              .hosts = &_context.flashHosts(),
                              .showContactCardSheet = contacts_module::contactCardSheetOpener(_context)};
    AppBarServices barServices;
    // The bar services carry only a plain pointer to this source, so it is kept as a member that
    // outlives the shells using it.
    _bellSource = std::make_unique<ProviderNotificationSource>(_context.notifications());
    barServices.notifications = _bellSource.get();
    barServices.renameHooks = libraryRenameHooksFor(_context.hubDirectory(), _context.backends().hubDirectory());
    barServices.quickActionsSheet = QuickActionsSheet::factory(
        {.navigator = navigator,
         .catalogue = &_context.backends().catalogue(),
         .translate = TranslationService::lookupFor([store] { return store->locale(); }),
         .showInviteScreen = invite_module::inviteScreenOpener(_context)});
    // The two service structs are captured by value because the locals end with this method, while
    // shells are built later. What they point to belongs to the context or to this object.
    _router->setShellFactory([router, store, navigator, flashBar, barServices](QWidget* child, const QString&) -> QWidget* {
        auto* scaffold = new ScaffoldWithNav(*store, *navigator, TranslationService::lookupFor([store] { return store->locale(); }));
        scaffold->setAppBarServices(barServices);
        scaffold->setChild(child);
        auto* bar = new FlashMessageBar(flashBar);
        scaffold->setFlashBar(bar);
        // With the bar as receiver, Qt drops the connection when the bar is destroyed, so a
        // replaced shell gets no more calls. The scaffold's connection below works the same way.
        connect(router, &Router::locationChanged, bar, &FlashMessageBar::rebuild);
        // The page is built before the router moves to it: the highlight follows each move.
        connect(router, &Router::locationChanged, scaffold, &ScaffoldWithNav::refresh);
        return scaffold;
    });
    _router->setFailurePageFactory([]() -> QWidget* { return new ReleaseErrorScreen; });
    registerScreens();
    using Setting = ThemeProvider::Setting;
    // The argument is a set of flags, so one signal may trigger several steps. Appearance alone
    // restyles without running the redirects; Language alone switches the texts first and then
    // refreshes the router, which so sees the new language. The router is the receiver, which ends
    // the connection before its captured pointer goes stale.
    connect(store, &ThemeProvider::changed, _router.get(), [this, router, store](ThemeProvider::Settings what) {
        if (what & Setting::Language) ui_text::setLanguage(store->locale().languageCode());
        if (what & Setting::Appearance) applyTheme();
        // The redirects read the setup state, the default library name and the module switches.
        if (what & (Setting::Identity | Setting::Language | Setting::Modules)) router->refresh();
    });

    _window = std::make_unique<MainWindow>(_router->view());
    // The window only asks to close. It stays open until quit() calls allowClose(), which leaves
    // time for the questions and the shutdown.
    connect(_window.get(), &MainWindow::closeRequested, this, [this] { zone::spawn(closeAfterAsking()); });
    // Works on a copy, so the fallbacks below reach the lifecycle but leave the options as they
    // were passed in.
    StartupSubsystems subsystems = _options.subsystems;
    HubDirectoryProvider* hub = &_context.hubDirectory();
    // A hook supplied in the options wins; the provider's own method is used only where the hook
    // is empty. The next three hooks follow the same rule.
    if (!subsystems.hubSyncCatalogIfDirty) subsystems.hubSyncCatalogIfDirty = [hub] { return hub->syncCatalogIfDirty(); };
    if (!subsystems.hubInitAndSyncCatalog) subsystems.hubInitAndSyncCatalog = [hub] { return hub->initAndSyncCatalog(); };
    if (!subsystems.identityRepairPeers) {
        PeersBackend* peers = &_context.backends().peers();
        subsystems.identityRepairPeers = [peers] { return peers->getPeers(); };
    }
    if (!subsystems.warmUpRecommendations) {
        RecommendationProvider* recommendations = &_context.recommendations();
        subsystems.warmUpRecommendations = [recommendations](QStringList reading, QStringList readers) {
            return recommendations->warmUpAtStartup(std::move(reading), std::move(readers));
        };
    }
    _lifecycle = std::make_unique<AppLifecycle>(*_router, *store, std::move(subsystems));
    Backends* backends = &_context.backends();
    _lifecycle->setServerCheck(backends->localServerCheck());
    // Captures the backends rather than this object. They belong to the context, which is still
    // alive when the destructor releases the lifecycle.
    _lifecycle->setShutdown([backends] { return backends->shutDownCore(); });
    _deepLinks = std::make_unique<DeepLinkHandler>(*_router);
}

// The context must already hold its navigation, as registerScreens() ensures, because the modules
// receive it here.
void AppRoot::installModules(Router& router, AppContext& context) {
    // Routes are matched in the order added: each module adds its own in order, and no two
    // modules' routes match the same location.
    onboarding_module::install(router, context);
    login_module::install(router, context);
    shelves_module::install(router, context);
    network_module::install(router, context);
    invite_module::install(router, context);
    peer_catalogue_module::install(router, context);
    scanner_module::install(router, context);
    catalogue_tools_module::install(router, context);
    external_search_module::install(router, context);
    account_module::install(router, context);
    dashboard_module::install(router, context);
    statistics_module::install(router, context);
    games_module::install(router, context);
    settings_module::install(router, context);
    backup_module::install(router, context);
    author_module::install(router, context);
    library_module::install(router, context);
    add_book_module::install(router, context);
    book_details_module::install(router, context);
    edit_book_module::install(router, context);
    notes_module::install(router, context);
    copies_module::install(router, context);
    contacts_module::install(router, context);
    lending_module::install(router, context);
    loans_module::install(router, context);
    notifications_module::install(router, context);
    help_module::install(router, context);
    dev_screens_module::install(router, context);
    feedback_module::install(router, context);
    shared_lists_module::install(router, context);
    collections_module::install(router, context);
    curated_lists_module::install(router, context);
}

void AppRoot::registerScreens() {
    // The image store is a singleton that can outlive this object, hence the weak pointer and the
    // empty address once it is gone. Asking through a function also picks up a base address that
    // changes later.
    CoverImageStore::instance().setApiBaseUrl([self = QPointer<AppRoot>(this)] { return self ? self->api().baseUrl() : QString(); });
    _libraryNavigator = std::make_unique<RouterLibraryNavigator>(*_router);
    // Set before the modules are installed, so that they find both navigators in the context they
    // are given.
    _context.setNavigation({.shell = _shellNavigator.get(), .library = _libraryNavigator.get()});
    installModules(*_router, _context);
}

void AppRoot::applyTheme() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication there is nothing to style. Returning before the pair is recorded
    // means a later call can still apply it.
    if (!app) return;
    const ThemeProvider& store = settings();
    std::pair<QString, QColor> wanted{store.themeStyle(), store.bannerColor()};
    // Building and applying a style sheet touches every widget, so an unchanged style and banner
    // colour end here. A new banner colour under the same style makes the pairs differ and goes
    // through.
    if (_appliedTheme == wanted) return;
    _appliedTheme = std::move(wanted);
    applyThemeData(*app, buildThemeData(store.themeStyle(), store.bannerColor()));
}

ShellNavigator& AppRoot::shellNavigator() { return *_shellNavigator; }

QWidget* AppRoot::window() const { return _window.get(); }

// The router gets its start location before the window is shown, and the launch link is handled
// last, so it acts on a router that already has a location.
void AppRoot::start(const QString& location, const std::optional<QUrl>& launchLink) {
    _router->start(location);
    _window->show();
    _deepLinks->handleInitialLink(launchLink);
    QPointer<AppLifecycle> lifecycle(_lifecycle.get());
    // The first frame is painted once the event loop runs again.
    QTimer::singleShot(0, _lifecycle.get(), [this, lifecycle] {
        if (!lifecycle) return;
        // The first screen has asked for its books by now: a list read ahead for it and not
        // taken is only old.
        _backends->dropBooksReadAhead();
        lifecycle->afterFirstFrame();
        registerFlashMessages();
        // After the first screen has asked the core for what it shows: the clean-ups, cover
        // enrichment and syncs then queue behind that read instead of ahead of it.
        startBackgroundWork();
    });
}

// Gathers what the flash messages' editors need. The hub and metadata hosts are passed as plain
// pointers and stay owned by the context's flash hosts.
void AppRoot::registerFlashMessages() {
    FlashEditorServices services;
    services.settings = &settings();
    services.preferences = &PreferencesStore::instance();
    services.hub = _context.flashHosts().hub.get();
    services.metadataFill = _context.flashHosts().metadataFill.get();
    SettingsBackend* librarySettings = &_context.backends().settings();
    services.updateLibraryName = [librarySettings](QString name) { return librarySettings->updateLibraryName(name); };
    // The import services are gathered once, here, and kept inside the callback, so it needs no
    // pointer back to this object.
    services.completeFromFile = [imports = ImportActions::servicesOf(_context)](QWidget* context) {
        zone::spawn(ImportActions::completeFromFile(context, imports));
    };
    flash_messages::registerFlashMessages(_context.flashes(), _context.flashHosts(), std::move(services));
}

// Asks each open screen that guards unsaved work, one after another, and quits only when all
// agree. The coroutine may outlast this object, so it checks its weak pointer after each answer
// before touching a member.
QCoro::Task<> AppRoot::closeAfterAsking() {
    // A second close while a question is open changes nothing.
    if (_quitting || _askingToClose) co_return;
    _askingToClose = true;
    QPointer<AppRoot> self(this);
    // A screen may be destroyed while an earlier question is open. Its weak pointer is then null,
    // the cast gives null and the loop passes over it.
    QList<QPointer<QWidget>> screens;
    for (QWidget* screen : _router->screens()) screens.append(screen);
    for (const QPointer<QWidget>& screen : screens) {
        auto* guard = dynamic_cast<LeaveGuard*>(screen.data());
        if (!guard) continue;
        const bool leave = co_await guard->confirmLeave();
        if (!self) co_return;
        // The first refusal ends the round: if the first guard agrees and the second refuses, a
        // third isn't asked. Clearing the flag lets the next close request start again from the
        // first screen.
        if (!leave) {
            _askingToClose = false;
            co_return;
        }
    }
    // No wait lies between clearing this flag and quit() setting its own, so a second close can't
    // slip in between.
    _askingToClose = false;
    co_await quit();
}

QCoro::Task<> AppRoot::quit() {
    if (_quitting) co_return;
    // Stays set from here on, so the shutdown runs at most once and later close requests return at
    // once.
    _quitting = true;
    QPointer<AppRoot> self(this);
    // Its polls and relay subscription would otherwise reach a core that no longer answers.
    _context.notifications().dispose();
    // A failed shutdown is logged inside and doesn't throw, so the window is released and
    // quitFinished is sent in that case too.
    co_await _lifecycle->shutdownBackend();
    if (!self) co_return;
    if (_window) _window->allowClose();
    emit quitFinished();
}
