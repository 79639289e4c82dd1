// The application root: its holders in their order and lifetimes, the base address per mode,
// the window through the router, and the quit that closes the core's database.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>

#include "config/app_globals.h"
#include "config/startup_sequence.h"
#include "core_bridge/api/books_api.h"
#include "data/repositories/book_repository.h"
#include "core_bridge/api/lifecycle_api.h"
#include "fake_http_server.h"
#include "platform/router/router.h"
#include "providers/book_refresh_notifier.h"
#include "providers/sort_preference_provider.h"
#include "providers/theme_provider.h"
#include "platform/preferences_store.h"
#include "root/app_lifecycle.h"
#include "root/app_root.h"
#include "root/holder_registry.h"
#include "screens/library/library_screen.h"
#include "services/api_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "widgets/scaffold_with_nav.h"

namespace {

using test_support::LogCapture;

StartupResult httpStartup(QHash<QString, QString> environment = {}) {
    StartupResult startup;
    startup.settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
    startup.settings->loadSettings();
    startup.environment = std::move(environment);
    startup.backupScheduler = StartupSubsystems::standard().makeBackupScheduler(PreferencesStore::instance());
    return startup;
}

TEST(HolderRegistry, CreatesOnceAndDestroysInReverseOrderOfCreation) {
    struct A {};
    struct B {};
    struct C {};
    QStringList destroyed;
    int made = 0;
    {
        HolderRegistry registry;
        registry.add<A>(QStringLiteral("A"), HolderRegistry::Creation::WithRoot, [&] { ++made; return std::make_unique<A>(); });
        registry.reserve(QStringLiteral("NotBuilt"));
        registry.add<B>(QStringLiteral("B"), HolderRegistry::Creation::OnFirstLookup, [&] { ++made; return std::make_unique<B>(); });
        // C needs B while it is built: B is created first and outlives C.
        registry.add<C>(QStringLiteral("C"), HolderRegistry::Creation::OnFirstLookup, [&] {
            ++made;
            registry.find<B>();
            return std::make_unique<C>();
        });
        registry.setDestroyObserver([&](const QString& name) { destroyed << name; });
        registry.createWithRoot();
        EXPECT_TRUE(registry.isCreated(QStringLiteral("A")));
        EXPECT_FALSE(registry.isCreated(QStringLiteral("B")));
        EXPECT_NE(registry.find<C>(), nullptr);
        EXPECT_EQ(registry.find<C>(), registry.find<C>());
        EXPECT_EQ(made, 3);
        EXPECT_FALSE(registry.isBuilt(QStringLiteral("NotBuilt")));
        EXPECT_EQ(registry.names(), (QStringList{"A", "NotBuilt", "B", "C"}));
    }
    EXPECT_EQ(destroyed, (QStringList{"C", "B", "A"}));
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

TEST_F(AppRootTest, HoldsTheThirtyTwoHoldersInTheirOrder) {
    AppRoot root(httpStartup());
    const QStringList names = root.holders().names();
    ASSERT_EQ(names.size(), 32);
    EXPECT_EQ(names, AppRoot::holderOrder());
    EXPECT_EQ(names.first(), QStringLiteral("AvatarSyncService"));
    EXPECT_EQ(names.last(), QStringLiteral("OwnershipPreferenceProvider"));
    for (const char* withRoot : {"BackupSchedulerService", "ThemeProvider", "BookRefreshNotifier", "AuthService", "ApiService",
                                 "BookRepository", "TagRepository", "ContactRepository", "CollectionRepository",
                                 "CopyRepository", "LoanRepository", "RecommendationRepository"}) {
        EXPECT_TRUE(root.holders().isCreated(QString::fromLatin1(withRoot))) << withRoot;
    }
    EXPECT_FALSE(root.holders().isCreated(QStringLiteral("SortPreferenceProvider")));
    ASSERT_NE(root.holder<SortPreferenceProvider>(), nullptr);
    EXPECT_TRUE(root.holders().isCreated(QStringLiteral("SortPreferenceProvider")));
    EXPECT_EQ(&root.settings(), root.holder<ThemeProvider>());
    EXPECT_NE(root.holder<BookRepository>(), nullptr);
    EXPECT_FALSE(root.api().useFfi());
}

TEST_F(AppRootTest, TheBaseAddressFollowsTheMode) {
    struct Case {
        bool useFfi;
        QHash<QString, QString> environment;
        QString baseUrl;
        QString logLine;
    } cases[] = {
        {true, {{"API_BASE_URL", "http://10.1.1.1:9"}}, "ffi://local", "Using FFI mode for local database operations"},
        {false, {{"API_BASE_URL", "http://10.1.1.1:9"}}, "http://10.1.1.1:9", "Using API_BASE_URL from .env: http://10.1.1.1:9"},
        {false, {}, ApiService::defaultBaseUrl(), "Using Default Backend URL: " + ApiService::defaultBaseUrl()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppRoot::baseUrlFor(c.useFfi, c.environment), c.baseUrl);
        if (c.useFfi) continue;  // a native root needs the core; its quit test covers it
        LogCapture log;
        AppRoot root(httpStartup(c.environment));
        EXPECT_EQ(root.api().baseUrl(), c.baseUrl);
        EXPECT_TRUE(log.has(c.logLine)) << c.logLine.toStdString();
    }
}

TEST_F(AppRootTest, TheWindowShowsTheRoutedPageAndEnrichedCoversRefreshTheLists) {
    WizardService::markOnboardingTourSeen();
    AppRootOptions options;
    options.subsystems.enrichMissingCovers = []() -> QCoro::Task<int> { co_return 3; };
    LogCapture log;
    AppRoot root(httpStartup(), options);
    EXPECT_TRUE(test_support::spinUntil([&] { return root.bookRefresh().counter() == 1; }));
    EXPECT_TRUE(log.has(QStringLiteral("Enriched 3 book covers")));
    root.start(QStringLiteral("/"));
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

TEST_F(AppRootTest, AfterTheFirstFrameTheIdentityPromptShowsOnceAndTheWarmUpRuns) {
    WizardService::markOnboardingTourSeen();
    AppRootOptions options;
    QStringList prompts;
    int warmUps = 0;
    options.subsystems.showIdentityRecovery = [&](QString uuid) { prompts << uuid; };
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
    root.lifecycle().setNativeMode(true);  // only native mode has a local server to check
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
    ASSERT_TRUE(startup.useFfi);
    AppRoot root(std::move(startup));
    EXPECT_TRUE(root.api().useFfi());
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
