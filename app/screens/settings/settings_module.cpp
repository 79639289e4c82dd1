/*
 * Connects the settings screens to the running application. Installing the module registers three
 * routes and creates one section registry and one set of network services, which the settings
 * route shares between visits. Each visit then fills a fresh dependency struct from the
 * application context and builds a new page from it. Most of those dependencies are plain pointers
 * or closures over such pointers, so the context has to outlive the pages and the closures.
 * Callbacks that start asynchronous work from a plain function hand the task to zone::spawn and
 * return without waiting.
 */
#include "screens/settings/settings_module.h"

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "navigation/router.h"
#include "platform/http_types.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/backup/backup_module.h"
#include "screens/settings/appearance_section.h"
#include "screens/settings/backup_recovery_section.h"
#include "screens/settings/bookshops_section.h"
#include "screens/settings/hub_directory_settings.h"
#include "screens/settings/languages_section.h"
#include "screens/settings/network_section.h"
#include "screens/settings/settings_network_services.h"
#include "screens/settings/settings_springboard.h"
#include "screens/settings/contact_content_sections.h"
#include "screens/settings/modules_section.h"
#include "screens/settings/migration_wizard_screen.h"
#include "screens/settings/operation_log_screen.h"
#include "screens/settings/search_sources_section.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_sections.h"
#include "services/api_service.h"
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include "platform/preferences_store.h"
#include "state/city_repository.h"
#include "widgets/controls/city_picker_sheet.h"
#include "state/hub_directory_provider.h"
#include "screens/account/account_sync_elements.h"
#include "services/auth_service.h"
#include "services/cover_cache_manager.h"
#include "services/translation_service.h"
#include "utils/app_version.h"
#include "utils/guarded_zone.h"
#include "widgets/import/import_actions.h"
#include "widgets/shell/shell_navigator.h"
#include "platform/preferences_store.h"
#include "state/ownership_preference_provider.h"
#include "backends/lending_backend.h"
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace settings_module {

namespace {

// Narrows the record's id to the int that CityChoice carries and takes the subtitle as computed at
// this moment.
CityChoice choiceOf(const CityRecord& record) {
    return CityChoice{static_cast<int>(record.id), record.country, record.name, record.subtitle()};
}

// Turns the picker's callback into something a coroutine can await: the callback fills a promise,
// and this function waits on the matching future. A sheet that was not created and an answer
// without a record both give nullopt.
QCoro::Task<std::optional<CityChoice>> pickCityFor(QWidget* context, QString country, ThemeProvider* theme) {
    // QPromise can only be moved, while a std::function needs a copyable callable, so the callback
    // holds the promise through a shared pointer. This also keeps it alive after this function has
    // returned.
    auto answer = std::make_shared<QPromise<std::optional<CityRecord>>>();
    answer->start();
    // The future is taken before the sheet opens, so even an answer given during opening is not
    // lost.
    QFuture<std::optional<CityRecord>> picked = answer->future();
    const TranslateFn tr = TranslationService::lookupFor([theme] { return theme->locale(); });
    CityPickerSheet* sheet = CityPickerSheet::open(context, std::move(country), tr, [answer](std::optional<CityRecord> record) {
        answer->addResult(std::move(record));
        answer->finish();
    });
    // Without a sheet nobody would finish the promise, so this must return before the await.
    if (!sheet) co_return std::nullopt;
    const std::optional<CityRecord> record = co_await picked;
    if (!record) co_return std::nullopt;
    co_return choiceOf(*record);
}

// The backup entries of the running application; each opening of a host builds them anew.
BackupEntriesDeps backupEntriesOf(AppContext& ctx) {
    ThemeProvider* theme = &ctx.settings();
    BackupEntriesDeps entries;
    entries.actions = BackupActions::servicesOf(ctx);
    entries.autoBackup = AutoBackupUiDeps::fromContext(ctx);
    ShellNavigator* navigator = &ctx.shellNavigator();
    entries.openRestoreWizard = [navigator] {
        // The navigator is passed as an argument, not captured. The lambda is a temporary that is
        // gone once this statement ends, while its coroutine may still be suspended; arguments are
        // copied into the coroutine frame, but captures would dangle.
        zone::spawn([](ShellNavigator* nav) -> QCoro::Task<> {
            const QString route = QString::fromLatin1(backup_module::kRestoreWizardRoute);
            co_await nav->push(route);
        }(navigator));
    };
    entries.rollback.backup = &ctx.backends().backup();
    // Only composes the path of the database file in the application's data directory; it does not
    // check that the file exists.
    entries.rollback.liveDbPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("shelvio.db"));
    entries.rollback.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    entries.rollback.exitProcess = backup_module::processEnd(ctx);
    return entries;
}

// A separate function so that the pointer is a coroutine parameter: the lambda that calls it can
// capture the backend without being a coroutine itself. The count is narrowed to the int that the
// `countBooks` member promises.
QCoro::Task<int> bookCount(CatalogueBackend* catalogue) { co_return static_cast<int>(co_await catalogue->countBooks()); }

// What the network, place and springboard parts reach, built once for the application.
std::shared_ptr<SettingsNetworkServices> networkServicesFor(AppContext& ctx) {
    auto net = std::make_shared<SettingsNetworkServices>();
    net->relay = &ctx.backends().relay();
    net->hubDirectory = &ctx.backends().hubDirectory();
    net->peers = &ctx.backends().peers();
    net->preferences = &PreferencesStore::instance();
    // The struct keeps just a raw pointer to this object, so releasing the struct does not delete
    // it.
    net->directory = new HubDirectorySettings(ctx.hubDirectory(), &ctx.hubDirectory());
    // Asked for at each call instead of being stored, because this struct is built once and kept.
    net->hubUrl = [] { return ApiService::hubUrl(); };
    AuthService* auth = &ctx.auth();
    net->libraryUuid = [auth] { return auth->getOrCreateLibraryUuid(); };
    // A mode that cannot count the books counts none; one without keys gives none.
    CatalogueBackend* catalogue = &ctx.backends().catalogue();
    net->countBooks = [catalogue] { return bookCount(catalogue); };
    net->peerCoverCacheBytes = [] { return PeerBookCoverCacheManager::diskSizeBytes(); };
    net->clearPeerCoverCache = [] { return PeerBookCoverCacheManager::clearAll(); };
    AccountSyncProvider* account = &ctx.accountSync();
    ShellNavigator* navigator = &ctx.shellNavigator();
    ThemeProvider* theme = &ctx.settings();
    // The pointers are captured by value because the closure is stored and runs long after this
    // function's locals are gone.
    const auto openSummary = [account, navigator, theme](QWidget* context) {
        zone::spawn(showAccountSyncSummarySheet(context, *account, *navigator,
                                                TranslationService::lookupFor([theme] { return theme->locale(); })));
    };
    net->openAccountSyncSummary = openSummary;
    // Not a coroutine itself: it passes the captured provider on as an argument, so the suspended
    // task does not depend on this closure.
    net->pickCity = [theme](QWidget* context, QString country) { return pickCityFor(context, std::move(country), theme); };
    // A coroutine lambda without captures; the id and the country are by-value parameters and
    // therefore survive the wait for the repository.
    net->lookupCity = [](int cityId, QString country) -> QCoro::Task<std::optional<CityChoice>> {
        const std::optional<CityRecord> record = co_await CityRepository::shared().lookupById(cityId, country);
        if (!record) co_return std::nullopt;
        co_return choiceOf(*record);
    };
    AppContext* context = &ctx;
    // The translator, the backup entries and the sheet body are made at each opening, so nothing
    // in them is left over from an earlier sheet.
    net->openBackupSheet = [context, theme, account, navigator](QWidget* over) {
        const TranslateFn tr = TranslationService::lookupFor([theme] { return theme->locale(); });
        // The account tile switches the same sheet to the account summary.
        backup_recovery_section::SheetAccountSummary summary = [account, navigator, tr](QWidget* parent,
                                                                                       std::function<void()> leaveSheet) {
            auto* body = new AccountSyncSummaryBody(account, navigator, tr, QStringLiteral("account_sync_title"),
                                                    QStringLiteral("lock"), std::move(leaveSheet), parent);
            QPointer<AccountSyncSummaryBody> guard(body);
            // A zero timer delays the load until control is back in the event loop, after the
            // caller has received the new body. With `body` as the timer's context, the call is
            // dropped if the widget is destroyed first.
            QTimer::singleShot(0, body, [guard] {
                if (guard) zone::spawn(guard->load());
            });
            return static_cast<QWidget*>(body);
        };
        QList<QWidget*> content{backup_recovery_section::buildSheetBody(tr, backupEntriesOf(*context), std::move(summary))};
        // Without a title of the sheet's own: the body's backup face carries it.
        zone::spawn(settings_springboard::showCapabilitySheet(over, tr, std::move(content)));
    };
    return net;
}

// Fills the dependencies of one settings page. `registry` and `network` are handed on as plain
// pointers, so the caller must keep both alive as long as the page; the route closure in install()
// does this with shared pointers.
QWidget* buildSettingsScreen(AppContext& ctx, const SettingsSectionRegistry& registry, const SettingsNetworkServices* network,
                             const RouteMatch& match) {
    ThemeProvider* theme = &ctx.settings();
    SettingsScreenDeps deps;
    deps.services.network = network;
    deps.header = [](SettingsSectionContext& context) { return settings_springboard::build(context); };
    deps.focusSheet = [](QWidget* page, const SettingsSectionServices& services, const QString& focus) {
        return settings_springboard::openFocusSheet(page, services, focus);
    };
    // The relay state is loaded as a page-wide step that receives the shared page state, instead
    // of being started by a section's own widget.
    deps.pageLoads.push_back([](const SettingsSectionServices& services, SettingsPageState& state) {
        return network_section::loadRelay(services, state);
    });
    deps.services.settings = theme;
    deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.services.searchSettings = &ctx.backends().settings();
    deps.services.navigator = &ctx.shellNavigator();
    deps.services.account = &ctx.backends().account();
    deps.services.profile = &ctx.backends().profile();
    deps.services.lending = &ctx.backends().lending();
    deps.services.hub = &ctx.hubDirectory();
    deps.services.ownership = &ctx.ownershipPreferences();
    deps.services.preferences = &PreferencesStore::instance();
    // The import services are gathered once, while the page is built, and kept inside the closure;
    // each use of the action then starts a new import with them.
    deps.services.importCsv = [imports = ImportActions::servicesOf(ctx)](QWidget* page) {
        zone::spawn(ImportActions::importCsv(page, imports));
    };
    auto backup = std::make_shared<BackupRecoveryDeps>();
    AppContext* context = &ctx;
    // A factory rather than a ready value: each call composes the entries again from the context.
    backup->entries = [context] { return backupEntriesOf(*context); };
    deps.services.backup = std::move(backup);
    deps.sections = &registry;
    AccountBackend* account = &ctx.backends().account();
    // Returns the backend's task to the page, which can await the result and deal with a failure
    // itself; nothing is spawned here.
    deps.loadUserInfo = [account] { return account->getMe(); };
    AuthService* auth = &ctx.auth();
    deps.logout = [auth] { return auth->logout(); };
    // Unlike the CSV import, the services for this dialog are gathered when it is opened, not when
    // the page is built.
    deps.showResetDialog = [context](QWidget* page) {
        zone::spawn(BackupActions::showResetDialog(page, BackupActions::servicesOf(*context)));
    };
    deps.versionName = app_version::name();
    // For a route such as "/settings?focus=x" the screen receives "x". The page is created without
    // a parent, so whoever called the route's builder has to take it over.
    return new SettingsScreen(std::move(deps), match.queryValue(QStringLiteral("focus")));
}

}  // namespace

// The order of the add calls is the order on the page, so moving a line moves its section. Each
// call returns a new registry by value.
SettingsSectionRegistry sections() {
    SettingsSectionRegistry registry;
    registry.add(contact_section::section());
    registry.add(content_section::section());
    registry.add(backup_recovery_section::section());
    registry.add(appearance_section::section());
    registry.add(languages_section::section());
    registry.add(modules_section::section());
    registry.add(network_section::section());
    registry.add(search_sources_section::section());
    registry.add(bookshops_section::section());
    return registry;
}

void install(Router& router, AppContext& context) {
    using module_routes::shell;
    RouteTable& table = router.table();
    const ThemeProvider* settings = &context.settings();
    AppContext* ctx = &context;
    // The log viewer is behind its module switch, read at navigation time.
    shell(
        table, "/operation-log", QStringLiteral("operation_log_title"),
        [settings](const RouteMatch&) -> std::optional<QString> {
            // An empty result lets the navigation continue, while a path redirects it: with the
            // switch off, opening "/operation-log" leads to "/settings". A page that is already
            // open is not affected by this check.
            if (settings->operationLogViewerEnabled()) return std::nullopt;
            return QStringLiteral("/settings");
        },
        [ctx, settings](const RouteMatch&) -> QWidget* {
            OperationLogScreen::Dependencies deps;
            deps.log = &ctx->operationLog();
            deps.navigator = &ctx->shellNavigator();
            deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
            return new OperationLogScreen(std::move(deps));
        });
    // The registry is const and shared: the route closure below copies the pointer, which keeps
    // the registry alive after install() returns, and the pages read the same sections.
    auto registry = std::make_shared<const SettingsSectionRegistry>(sections());
    // Created here and not inside the route, so repeated visits do not create another directory
    // settings object each time.
    std::shared_ptr<SettingsNetworkServices> network = networkServicesFor(context);
    // The empty braces mean that no redirect check is given for this route. Capturing `network` as
    // a shared pointer matters because the page itself gets only the raw one.
    shell(table, "/settings", QStringLiteral("nav_settings"), {}, [ctx, registry, network](const RouteMatch& match) -> QWidget* {
        return buildSettingsScreen(*ctx, *registry, network.get(), match);
    });
    shell(table, "/settings/migration-wizard", QStringLiteral("migration_wizard_screen_title"), {},
          [ctx](const RouteMatch&) -> QWidget* {
              ThemeProvider* theme = &ctx->settings();
              MigrationWizardDeps deps;
              deps.theme = theme;
              deps.navigator = &ctx->shellNavigator();
              deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
              // The same CSV import as on the settings page, but with its own copy of the
              // services, taken when the wizard is built.
              deps.importCsv = [imports = ImportActions::servicesOf(*ctx)](QWidget* page) {
                  zone::spawn(ImportActions::importCsv(page, imports));
              };
              return new MigrationWizardScreen(std::move(deps));
          });
}

}  // namespace settings_module
