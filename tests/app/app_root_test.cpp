// The application root: its holders in their order and lifetimes, the base address per mode,
// the window through the router, and the quit that closes the core's database.

#include <gtest/gtest.h>

#include "backends/backends.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "state/app_globals.h"
#include "config/startup_sequence.h"
#include "core_bridge/api/books_api.h"
#include "data/repositories/book_repository.h"
#include "core_bridge/api/lifecycle_api.h"
#include "fake_http_server.h"
#include "navigation/router.h"
#include "platform/env_config.h"
#include "state/book_refresh_notifier.h"
#include "state/ownership_preference_provider.h"
#include "state/sort_preference_provider.h"
#include "state/settings_sync.h"
#include "state/theme_provider.h"
#include "platform/preferences_store.h"
#include "root/app_lifecycle.h"
#include "root/app_root.h"
#include "state/app_context.h"
#include "state/flash_hosts.h"
#include "state/hub_directory_flash_host.h"
#include "screens/library/library_screen.h"
#include "services/ffi_service.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "widgets/shell/scaffold_with_nav.h"

namespace {

using test_support::LogCapture;

StartupResult httpStartup(QHash<QString, QString> environment = {}) {
    // A session a server handed out earlier: without one, HTTP mode starts on the login screen.
    test_support::waitFor(startup_test::auth().saveToken(QStringLiteral("issued-by-the-server")));
    StartupResult startup;
    startup.settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
    startup.settings->loadSettings();
    startup.environment = std::move(environment);
    startup.backends = Backends::create({.environment = startup.environment});
    startup.backupScheduler = StartupSubsystems::standard().makeBackupScheduler(PreferencesStore::instance(), startup.backends);
    return startup;
}

class AppRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        _saved = ApiService::portSettings();
        ApiPortSettings ports = _saved;
        ports.defaultPort = unusedPort();
        ports.foreignPort = unusedPort();
        ports.probeFirst = ports.probeLast = unusedPort();
        ApiService::setPortSettings(ports);
    }
    void TearDown() override { ApiService::setPortSettings(_saved); }

    // The library's first load, which fails without a server, has to end before the root goes:
    // a request still running then would outlive the client it belongs to.
    static void settleLibrary(AppRoot& root) {
        ASSERT_TRUE(test_support::spinUntil([&] {
            auto* library = qobject_cast<LibraryScreen*>(root.router().currentScreen());
            return library && !library->booksTab()->isLoading();
        }));
    }

    startup_test::IsolatedStores _stores;
    ApiPortSettings _saved;
};

TEST_F(AppRootTest, HoldsTheSharedHoldersAndMakesTheLazyOnesOnFirstUse) {
    AppRoot root(httpStartup());
    AppContext& context = root.context();
    EXPECT_NE(context.backupScheduler(), nullptr);
    EXPECT_EQ(&root.settings(), &context.settings());
    EXPECT_EQ(&root.api(), &context.api());
    EXPECT_FALSE(root.context().backends().localServerCheck());
    // Until a screen asks for them, the preference holders do not exist.
    EXPECT_FALSE(context.sortPreferencesCreated());
    EXPECT_FALSE(context.ownershipPreferencesCreated());
    SortPreferenceProvider& sort = context.sortPreferences();
    EXPECT_TRUE(context.sortPreferencesCreated());
    EXPECT_EQ(&context.sortPreferences(), &sort);
    EXPECT_FALSE(context.ownershipPreferencesCreated());
}

// The holders go in the reverse order of their creation, after the views that use them.
TEST_F(AppRootTest, TheHoldersGoInReverseOrderOfCreation) {
    QStringList destroyed;
    {
        AppRoot root(httpStartup());
        AppContext& context = root.context();
        const std::pair<QObject*, QString> watched[] = {
            {&context.settings(), QStringLiteral("settings")},
            {&context.bookRefresh(), QStringLiteral("bookRefresh")},
            {&context.sortPreferences(), QStringLiteral("sortPreferences")},
            {&context.ownershipPreferences(), QStringLiteral("ownershipPreferences")},
            {root.window(), QStringLiteral("window")},
        };
        for (const auto& [object, name] : watched) {
            QObject::connect(object, &QObject::destroyed, [&destroyed, name = name] { destroyed << name; });
        }
    }
    EXPECT_EQ(destroyed, (QStringList{"window", "ownershipPreferences", "sortPreferences", "bookRefresh", "settings"}));
}

TEST_F(AppRootTest, TheBaseAddressFollowsTheMode) {
    struct Case {
        bool coreLoaded;
        QHash<QString, QString> environment;
        QString baseUrl;
        QString logLine;
    } cases[] = {
        {true, {{"API_BASE_URL", "http://127.0.0.2:9"}}, "ffi://local", "Using FFI mode for local database operations"},
        {false, {{"API_BASE_URL", "http://127.0.0.2:9"}}, "http://127.0.0.2:9", "Using API_BASE_URL from .env: http://127.0.0.2:9"},
        {false, {}, ApiService::defaultBaseUrl(), "Using Default Backend URL: " + ApiService::defaultBaseUrl()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Backends::baseUrlFor({.coreLoaded = c.coreLoaded, .environment = c.environment}), c.baseUrl);
        if (c.coreLoaded) continue;  // a native root needs the core; its quit test covers it
        LogCapture log;
        AppRoot root(httpStartup(c.environment));
        EXPECT_EQ(root.api().baseUrl(), c.baseUrl);
        EXPECT_TRUE(log.has(c.logLine)) << c.logLine.toStdString();
    }
}

// Start-up builds the run's backends once, at the address the login uses: the module sync it
// wires, the backup scheduler and the context all go through that one set.
TEST_F(AppRootTest, StartUpAndTheContextShareOneSetOfBackendsAtTheLoginsAddress) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, "{}"}; });
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    QTemporaryDir dir;
    const QString envPath = dir.filePath(QStringLiteral(".env"));
    {
        QFile env(envPath);
        ASSERT_TRUE(env.open(QIODevice::WriteOnly));
        env.write(("API_BASE_URL=" + address + "\n").toUtf8());
    }
    StartupOptions options;
    options.envPath = envPath;
    options.platform.paths = {dir.filePath(QStringLiteral("Documents")), dir.filePath(QStringLiteral("support"))};
    options.platform.loadCore = []() -> QCoro::Task<> { throw std::runtime_error("no core here"); co_return; };
    StartupResult startup = test_support::waitFor(startup::runStartup(options));
    env_config::clear();
    ASSERT_TRUE(startup.backends);
    EXPECT_FALSE(startup.backends->hostsLibrary());
    Backends* built = startup.backends.get();
    EXPECT_EQ(built->api().baseUrl(), address);
    {
        AppRoot root(std::move(startup));
        EXPECT_EQ(&root.context().backends(), built);
        EXPECT_EQ(&root.api(), &built->api());
        test_support::waitFor(SettingsSync::sendEnabledModules(root.settings(), built->profile(), built->settings()));
        EXPECT_GE(server.requests().size(), 1);
        test_support::waitFor(root.quit());
    }
}

TEST_F(AppRootTest, TheWindowShowsTheRoutedPageAndEnrichedCoversRefreshTheLists) {
    WizardService::markOnboardingTourSeen();
    AppRootOptions options;
    options.subsystems.enrichMissingCovers = []() -> QCoro::Task<int> { co_return 3; };
    LogCapture log;
    AppRoot root(httpStartup(), options);
    // The background work waits for the first screen's own reads.
    QCoreApplication::processEvents();
    EXPECT_EQ(root.bookRefresh().counter(), 0);
    root.start(QStringLiteral("/"));
    EXPECT_TRUE(test_support::spinUntil([&] { return root.bookRefresh().counter() == 1; }));
    EXPECT_TRUE(log.has(QStringLiteral("Enriched 3 book covers")));
    ASSERT_TRUE(test_support::spinUntil([&] { return root.router().location() == QStringLiteral("/books"); }));
    settleLibrary(root);
    EXPECT_TRUE(root.window()->isVisible());
    auto* shell = qobject_cast<ScaffoldWithNav*>(root.router().currentPage());
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(qobject_cast<LibraryScreen*>(shell->child()), nullptr);
    root.window()->resize(900, 600);
    const QImage shot = test_support::saveScreenshot(*root.window(), QStringLiteral("app_root_books"));
    EXPECT_FALSE(test_support::isBlank(shot));
    EXPECT_TRUE(root.lifecycle().warmUpPending());
}

// Both ways of renaming the library reach the directory holder: the app bar's rename dialog has
// its hooks, and the flash messages' name editor pushes through the holder (which keeps a name
// it cannot push yet for the next start).
TEST_F(AppRootTest, TheRenameDialogAndTheFlashEditorReachTheDirectory) {
    WizardService::markOnboardingTourSeen();
    AppRoot root(httpStartup());
    root.start(QStringLiteral("/"));
    ASSERT_TRUE(test_support::spinUntil([&] { return root.router().location() == QStringLiteral("/books"); }));
    settleLibrary(root);
    auto* shell = qobject_cast<ScaffoldWithNav*>(root.router().currentPage());
    ASSERT_NE(shell, nullptr);
    const LibraryRenameHooks hooks = shell->appBarServices().renameHooks;
    EXPECT_TRUE(hooks.available());
    // Not registered: the dialog's hub step has nothing to push.
    if (hooks.currentRegistration) EXPECT_FALSE(hooks.currentRegistration().has_value());

    HubDirectoryFlashHost* host = root.context().flashHosts().hub.get();
    ASSERT_NE(host, nullptr);
    EXPECT_NE(dynamic_cast<HubDirectoryFlashAdapter*>(host), nullptr);
}

// The redirects read the setup state, the default library name and the module switches: only a
// change of those runs them again, not a carousel folding on every scroll.
TEST_F(AppRootTest, TheRedirectsRunAgainOnlyForTheSettingsTheyRead) {
    WizardService::markOnboardingTourSeen();
    AppRoot root(httpStartup());
    root.start(QStringLiteral("/"));
    ASSERT_TRUE(test_support::spinUntil([&] { return root.router().location() == QStringLiteral("/books"); }));
    settleLibrary(root);
    int redirects = 0;
    root.router().setGlobalRedirect([&redirects](QUrl) -> QCoro::Task<std::optional<QString>> {
        ++redirects;
        co_return std::nullopt;
    });
    ThemeProvider& settings = root.settings();
    const struct Case {
        const char* name;
        std::function<void()> apply;
        bool redirects;
    } cases[] = {
        {"carousel collapsed 20 times",
         [&] {
             for (int i = 0; i < 20; ++i) settings.setCarouselCollapsedOwnLib(i % 2 == 0);
         },
         false},
        {"bottom bar", [&] { settings.setBottomNavEnabled(!settings.bottomNavEnabled()); }, false},
        {"notifications", [&] { settings.setNotificationsEnabled(false); }, false},
        {"theme style", [&] { settings.setThemeStyle(QStringLiteral("dark")); }, false},
        {"lending switch", [&] { settings.setCanLendBooks(false); }, true},
        {"library name", [&] { settings.setLibraryName(QStringLiteral("Owl House")); }, true},
        {"language", [&] { settings.setLocale(language_constants::LocaleTag("fr")); }, true},
    };
    for (const Case& c : cases) {
        redirects = 0;
        c.apply();
        QCoreApplication::processEvents();
        EXPECT_EQ(redirects > 0, c.redirects) << c.name << ": " << redirects;
    }
}

TEST_F(AppRootTest, AfterTheFirstFrameTheIdentityPromptShowsOnceAndTheWarmUpRuns) {
    WizardService::markOnboardingTourSeen();
    AppRootOptions options;
    QStringList prompts;
    int warmUps = 0;
    options.subsystems.showIdentityRecovery = [&](QString uuid, auto) { prompts << uuid; };
    options.subsystems.warmUpRecommendations = [&](QStringList, QStringList) -> QCoro::Task<> {
        ++warmUps;
        co_return;
    };
    AppRoot root(httpStartup(), options);
    root.lifecycle().setWarmUpDelay(std::chrono::milliseconds(1));
    root.lifecycle().setServerCheck([]() -> QCoro::Task<bool> { co_return true; });
    pendingIdentityRecoveryUuid = QStringLiteral("lib-uuid");
    root.start();
    settleLibrary(root);
    ASSERT_TRUE(test_support::spinUntil([&] { return warmUps == 1; }));
    EXPECT_EQ(prompts, QStringList{QStringLiteral("lib-uuid")});
    EXPECT_FALSE(pendingIdentityRecoveryUuid);
    root.lifecycle().resumed();
    root.lifecycle().afterFirstFrame();
    EXPECT_EQ(prompts.size(), 1);
}

TEST_F(AppRootTest, ResumingChecksTheServerAndLogsWhenItIsGone) {
    AppRoot root(httpStartup());
    int checks = 0;
    root.lifecycle().setServerCheck([&]() -> QCoro::Task<bool> {
        ++checks;
        co_return false;
    });
    LogCapture log;
    root.lifecycle().didChangeAppLifecycleState(Qt::ApplicationActive);
    root.lifecycle().didChangeAppLifecycleState(Qt::ApplicationActive);  // focus moving inside the window
    ASSERT_TRUE(test_support::spinUntil([&] { return log.has(QStringLiteral("Server unavailable after app resume")); }));
    EXPECT_EQ(checks, 1);
}

TEST_F(AppRootTest, ClosingTheWindowRunsTheQuitFirst) {
    WizardService::markOnboardingTourSeen();
    AppRoot root(httpStartup());
    root.start();
    settleLibrary(root);
    bool finished = false;
    QObject::connect(&root, &AppRoot::quitFinished, &root, [&] { finished = true; });
    root.window()->close();
    // Still open while the core shuts down; closable once the quit has run.
    EXPECT_TRUE(root.window()->isVisible());
    ASSERT_TRUE(test_support::spinUntil([&] { return finished; }));
    EXPECT_TRUE(root.window()->close());
    EXPECT_FALSE(root.window()->isVisible());
}

TEST_F(AppRootTest, QuitShutsTheCoreDownSoItsDatabaseIsClosed) {
    startup_test::ensureCoreLoaded();
    QTemporaryDir dir;
    StartupOptions options;
    options.envPath = dir.filePath(QStringLiteral("none.env"));
    options.platform.paths = {dir.filePath(QStringLiteral("Documents")), dir.filePath(QStringLiteral("support"))};
    options.platform.loadCore = []() -> QCoro::Task<> { co_return; };
    ApiPortSettings ports = ApiService::portSettings();
    ports.defaultPort = 0;
    ApiService::setPortSettings(ports);
    options.deviceName = [] { return std::optional<QString>(); };
    StartupResult startup = test_support::waitFor(startup::runStartup(options), std::chrono::seconds(30));
    ASSERT_TRUE(startup.backends->hostsLibrary());
    AppRoot root(std::move(startup));
    EXPECT_TRUE(root.context().backends().localServerCheck());
    EXPECT_NO_THROW(test_support::waitFor(core_api::countBooks()));

    // The module list sent without waiting has to arrive before the core goes.
    test_support::spinFor(std::chrono::milliseconds(300));
    bool finished = false;
    QObject::connect(&root, &AppRoot::quitFinished, &root, [&] { finished = true; });
    test_support::waitFor(root.quit());
    EXPECT_TRUE(finished);
    // The core answers, but without a database: it was closed before the quit finished.
    EXPECT_THROW(test_support::waitFor(core_api::countBooks()), std::exception);
}

}  // namespace
