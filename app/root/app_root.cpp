#include "app_root.h"

#include "providers/module_sync_hooks.h"

#include <QApplication>
#include <QDebug>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

#include "config/ui_text.h"
#include "data/repositories_impl/book_repository_impl.h"
#include "data/repositories_impl/collection_repository_impl.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "data/repositories_impl/copy_repository_impl.h"
#include "data/repositories_impl/loan_repository_impl.h"
#include "data/repositories_impl/recommendation_repository_impl.h"
#include "data/repositories_impl/tag_repository_impl.h"
#include "services/ffi_service.h"
#include "core_bridge/api/gamification_api.h"
#include "platform/deep_link.h"
#include "platform/preferences_store.h"
#include "platform/router/app_redirect.h"
#include "platform/router/app_routes.h"
#include "platform/router/router.h"
#include "platform/router/router_navigators.h"
#include "providers/book_refresh_notifier.h"
#include "providers/module_sync_hooks.h"
#include "providers/ownership_preference_provider.h"
#include "providers/sort_preference_provider.h"
#include "providers/theme_provider.h"
#include "root/app_lifecycle.h"
#include "root/main_window.h"
#include "screens/error_screen.h"
#include "screens/library/book_list_data_source.h"
#include "screens/library/library_screen.h"
#include "screens/login/login_route.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/scaffold_with_nav.h"

namespace {

using Creation = HolderRegistry::Creation;

void log(const QString& line) { qInfo().noquote() << line; }

bool meteredConnection() {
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

QCoro::Task<> refreshLeaderboards(bool metered) {
    try {
        co_await core_api::refreshAllLeaderboards(metered);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Leaderboard pre-warm failed (non-fatal): ") +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<> enrichCovers(std::function<QCoro::Task<int>()> enrich, QPointer<BookRefreshNotifier> notifier) {
    const int filled = co_await enrich();
    if (filled <= 0) co_return;
    log(QStringLiteral("Enriched %1 book covers").arg(filled));
    if (notifier) notifier->refresh();
}

QMap<QString, QString> queryMap(const QUrlQuery& query) {
    QMap<QString, QString> map;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) map.insert(key, value);
    return map;
}

}  // namespace

void _prewarmLeaderboards() { zone::spawn(refreshLeaderboards(meteredConnection())); }

QStringList AppRoot::holderOrder() {
    return {QStringLiteral("AvatarSyncService"),        QStringLiteral("BackupSchedulerService"),
            QStringLiteral("ThemeProvider"),            QStringLiteral("BookRefreshNotifier"),
            QStringLiteral("AuthService"),              QStringLiteral("ApiService"),
            QStringLiteral("BookRepository"),           QStringLiteral("TagRepository"),
            QStringLiteral("ContactRepository"),        QStringLiteral("CollectionRepository"),
            QStringLiteral("CopyRepository"),           QStringLiteral("LoanRepository"),
            QStringLiteral("RecommendationRepository"), QStringLiteral("RecommendationProvider"),
            QStringLiteral("FavoritesProvider"),        QStringLiteral("SyncService"),
            QStringLiteral("AudioProvider"),            QStringLiteral("PendingPeersProvider"),
            QStringLiteral("MemoryGameProvider"),       QStringLiteral("SlidingPuzzleProvider"),
            QStringLiteral("HangmanProvider"),          QStringLiteral("BookNoteProvider"),
            QStringLiteral("OperationLogProvider"),     QStringLiteral("MetadataFillProvider"),
            QStringLiteral("AccountSyncProvider"),      QStringLiteral("AccountSyncScheduler"),
            QStringLiteral("HubDirectoryProvider"),     QStringLiteral("FlashMessageProvider"),
            QStringLiteral("HouseholdProvider"),        QStringLiteral("NotificationProvider"),
            QStringLiteral("SortPreferenceProvider"),   QStringLiteral("OwnershipPreferenceProvider")};
}

QString AppRoot::baseUrlFor(bool useFfi, const QHash<QString, QString>& environment) {
    if (useFfi) return QStringLiteral("ffi://local");
    const QString fromEnv = environment.value(QStringLiteral("API_BASE_URL"));
    if (!fromEnv.isEmpty()) return fromEnv;
    return ApiService::defaultBaseUrl();
}

AppRoot::AppRoot(StartupResult startup, AppRootOptions options, QObject* parent)
    : QObject(parent),
      _useFfi(startup.useFfi),
      _environment(startup.environment),
      _options(std::move(options)),
      _moduleApi(std::move(startup.moduleApi)) {
    if (!_options.deviceName) _options.deviceName = startup::getDeviceName;
    registerHolders(startup);
    _holders.createWithRoot();
    // Start-up synced the modules through a client of its own, before the root existed; from
    // here on they go through the application's one ApiService.
    if (auto* api = _holders.find<ApiService>()) _holders.find<ThemeProvider>()->setModuleSyncHooks(moduleSyncHooksFor(*api));
    startBackgroundWork();
    buildRouter();
}

AppRoot::~AppRoot() {
    // Views and their router go first: they hold on to the holders until the end.
    _deepLinks.reset();
    _lifecycle.reset();
    _router.reset();
    _shellNavigator.reset();
    _libraryNavigator.reset();
    _bookSource.reset();
    _window.reset();
    _holders.destroyAll();
}

void AppRoot::registerHolders(StartupResult& startup) {
    const QString baseUrl = baseUrlFor(_useFfi, _environment);
    if (_useFfi) {
        log(QStringLiteral("Using FFI mode for local database operations"));
    } else if (!_environment.value(QStringLiteral("API_BASE_URL")).isEmpty()) {
        log(QStringLiteral("Using API_BASE_URL from .env: ") + baseUrl);
    } else {
        log(QStringLiteral("Using Default Backend URL: ") + baseUrl);
    }

    auto scheduler = std::make_shared<std::unique_ptr<BackupScheduler>>(std::move(startup.backupScheduler));
    auto settings = std::make_shared<std::unique_ptr<ThemeProvider>>(std::move(startup.settings));
    const bool useFfi = _useFfi;

    _holders.reserve(QStringLiteral("AvatarSyncService"));
    _holders.add<BackupScheduler>(QStringLiteral("BackupSchedulerService"), Creation::WithRoot,
                                  [scheduler] { return std::move(*scheduler); });
    _holders.add<ThemeProvider>(QStringLiteral("ThemeProvider"), Creation::WithRoot,
                                [settings] { return std::move(*settings); });
    _holders.add<BookRefreshNotifier>(QStringLiteral("BookRefreshNotifier"), Creation::WithRoot,
                                      [] { return std::make_unique<BookRefreshNotifier>(); });
    _holders.add<AuthService>(QStringLiteral("AuthService"), Creation::WithRoot,
                              [] { return std::make_unique<AuthService>(); });
    _holders.add<ApiService>(QStringLiteral("ApiService"), Creation::WithRoot, [this, baseUrl, useFfi] {
        AuthService* authService = _holders.find<AuthService>();
        ApiService::TokenSource token = [authService]() { return authService->getToken(); };
        return std::make_unique<ApiService>(std::move(token), baseUrl, useFfi);
    });
    auto overApi = [this]<typename Impl>(std::in_place_type_t<Impl>) {
        return [this] { return std::make_unique<Impl>(*_holders.find<ApiService>()); };
    };
    _holders.add<BookRepository>(QStringLiteral("BookRepository"), Creation::WithRoot,
                                 overApi(std::in_place_type<BookRepositoryImpl>));
    _holders.add<TagRepository>(QStringLiteral("TagRepository"), Creation::WithRoot,
                                overApi(std::in_place_type<TagRepositoryImpl>));
    _holders.add<ContactRepository>(QStringLiteral("ContactRepository"), Creation::WithRoot,
                                    overApi(std::in_place_type<ContactRepositoryImpl>));
    _holders.add<CollectionRepository>(QStringLiteral("CollectionRepository"), Creation::WithRoot, [] {
        return std::make_unique<CollectionRepositoryImpl>(FfiService::instance());
    });
    _holders.add<CopyRepository>(QStringLiteral("CopyRepository"), Creation::WithRoot,
                                 overApi(std::in_place_type<CopyRepositoryImpl>));
    _holders.add<LoanRepository>(QStringLiteral("LoanRepository"), Creation::WithRoot,
                                 overApi(std::in_place_type<LoanRepositoryImpl>));
    _holders.add<RecommendationRepository>(QStringLiteral("RecommendationRepository"), Creation::WithRoot, [] {
        return std::make_unique<RecommendationRepositoryImpl>(FfiService::instance());
    });
    // Holders of subsystems not built yet keep their place in the order.
    const QStringList order = holderOrder();
    for (qsizetype i = order.indexOf(QStringLiteral("RecommendationProvider"));
         i < order.indexOf(QStringLiteral("SortPreferenceProvider")); ++i) {
        _holders.reserve(order[i]);
    }
    _holders.add<SortPreferenceProvider>(QStringLiteral("SortPreferenceProvider"), Creation::OnFirstLookup, [] {
        auto provider = std::make_unique<SortPreferenceProvider>(PreferencesStore::instance());
        provider->load();
        return provider;
    });
    _holders.add<OwnershipPreferenceProvider>(QStringLiteral("OwnershipPreferenceProvider"), Creation::OnFirstLookup, [] {
        auto provider = std::make_unique<OwnershipPreferenceProvider>(PreferencesStore::instance());
        provider->load();
        return provider;
    });
}

void AppRoot::startBackgroundWork() {
    const StartupSubsystems& s = _options.subsystems;
    zone::spawn(s.cleanupStalePeerBooksCache());
    zone::spawn(enrichCovers(s.enrichMissingCovers, &bookRefresh()));
    if (_useFfi) {
        _prewarmLeaderboards();
        s.startAvatarSync();
        s.startAccountSyncScheduler();
    }
}

void AppRoot::buildRouter() {
    ThemeProvider* store = &settings();
    ui_text::setLanguage(store->locale().languageCode());
    // Widgets built from here on take the theme's palette and style sheet.
    applyTheme();
    _router = std::make_unique<Router>(app_routes::buildAppRouteTable({.settings = store}));
    auto deviceName = _options.deviceName;
    const bool nativeMode = _useFfi;
    _router->setGlobalRedirect([store, deviceName, nativeMode](QUrl uri) {
        return app_redirect::redirect(std::move(uri), store, deviceName, nativeMode);
    });
    Router* router = _router.get();
    _shellNavigator = std::make_unique<RouterShellNavigator>(*router);
    ShellNavigator* navigator = _shellNavigator.get();
    _router->setShellFactory([router, store, navigator](QWidget* child, const QString&) -> QWidget* {
        auto* scaffold = new ScaffoldWithNav(*store, *navigator, TranslationService::lookupFor(*store));
        scaffold->setChild(child);
        // The page is built before the router moves to it: the highlight follows each move.
        connect(router, &Router::locationChanged, scaffold, &ScaffoldWithNav::refresh);
        return scaffold;
    });
    _router->setFailurePageFactory([]() -> QWidget* { return new ReleaseErrorScreen; });
    registerScreens();
    connect(store, &ThemeProvider::changed, _router.get(), [this, router, store] {
        ui_text::setLanguage(store->locale().languageCode());
        applyTheme();
        router->refresh();
    });

    _window = std::make_unique<MainWindow>(_router->view());
    connect(_window.get(), &MainWindow::closeRequested, this, [this] { zone::spawn(quit()); });
    _lifecycle = std::make_unique<AppLifecycle>(*_router, *store, _options.subsystems);
    _deepLinks = std::make_unique<DeepLinkHandler>(*_router);
}

void AppRoot::registerScreens() {
    _bookSource = std::make_unique<ApiBookListDataSource>(api());
    _libraryNavigator = std::make_unique<RouterLibraryNavigator>(*_router);
    // The list reloads on the refresh notifier by itself once it is among its dependencies.
    auto library = [this](const RouteMatch& match) -> QWidget* {
        BookListScreen::Dependencies deps;
        deps.dataSource = _bookSource.get();
        deps.bookRefresh = &bookRefresh();
        deps.sortPrefs = holder<SortPreferenceProvider>();
        deps.ownershipPrefs = holder<OwnershipPreferenceProvider>();
        deps.theme = &settings();
        deps.navigator = _libraryNavigator.get();
        deps.translate = TranslationService::lookupFor(settings());
        return new LibraryScreen(LibraryScreen::Route{.path = match.path, .query = queryMap(match.query)}, std::move(deps));
    };
    RouteTable& table = _router->table();
    for (const char* pattern : {"/books", "/shelves"}) table.setBuilder(QLatin1String(pattern), library);
    login_route::install(*_router, api(), auth(), settings());
}

void AppRoot::applyTheme() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    const ThemeProvider& store = settings();
    std::pair<QString, QColor> wanted{store.themeStyle(), store.bannerColor()};
    if (_appliedTheme == wanted) return;
    _appliedTheme = std::move(wanted);
    applyThemeData(*app, store.themeData());
}

ShellNavigator& AppRoot::shellNavigator() { return *_shellNavigator; }

ThemeProvider& AppRoot::settings() { return *_holders.find<ThemeProvider>(); }
AuthService& AppRoot::auth() { return *_holders.find<AuthService>(); }
ApiService& AppRoot::api() { return *_holders.find<ApiService>(); }
BookRefreshNotifier& AppRoot::bookRefresh() { return *_holders.find<BookRefreshNotifier>(); }
QWidget* AppRoot::window() const { return _window.get(); }

void AppRoot::start(const QString& location, const std::optional<QUrl>& launchLink) {
    _router->start(location);
    _window->show();
    _deepLinks->handleInitialLink(launchLink);
    QPointer<AppLifecycle> lifecycle(_lifecycle.get());
    // The first frame is painted once the event loop runs again.
    QTimer::singleShot(0, _lifecycle.get(), [lifecycle] {
        if (lifecycle) lifecycle->afterFirstFrame();
    });
}

QCoro::Task<> AppRoot::quit() {
    if (_quitting) co_return;
    _quitting = true;
    QPointer<AppRoot> self(this);
    co_await _lifecycle->shutdownBackend();
    if (!self) co_return;
    if (_window) _window->allowClose();
    emit quitFinished();
}
