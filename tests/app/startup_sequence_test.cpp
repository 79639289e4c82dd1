// The start-up sequence: its order against the real stand-in core, the local auto-login, the
// relay auto-setup and HTTP mode when the core cannot be loaded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "state/app_globals.h"
#include "backends/backends.h"
#include "config/startup_sequence.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "fake_http_server.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using test_support::LogCapture;

// The co_return after the throw is not reached but makes this a coroutine, so the exception is
// kept in the task and comes out when start-up awaits it, not at the call.
QCoro::Task<> noCore() {
    throw std::runtime_error("no core here");
    co_return;
}

// Options that keep a start-up inside the given folder. The env file does not exist, relay polls
// wait 1 ms, and the device name is fixed so that its log line can be expected word for word. The
// core loader is left as it is; tests that need another one replace it.
StartupOptions optionsIn(const QTemporaryDir& dir) {
    StartupOptions options;
    options.envPath = dir.filePath(QStringLiteral("missing.env"));
    options.platform.paths = {dir.filePath(QStringLiteral("Documents")), dir.filePath(QStringLiteral("support"))};
    options.relayPollDelay = std::chrono::milliseconds(1);
    options.deviceName = [] { return std::optional<QString>(QStringLiteral("Test Machine")); };
    return options;
}

// The lines of `expected`, in this order, among `lines` (each by its beginning).
::testing::AssertionResult inOrder(const QStringList& lines, const QStringList& expected) {
    // Moves only forward through the log, and other lines may stand between the expected ones.
    // With the log A, B, C the list A, C passes, while C, A fails at A because the search is
    // already past it.
    qsizetype at = 0;
    for (const QString& want : expected) {
        while (at < lines.size() && !lines[at].startsWith(want)) ++at;
        if (at == lines.size()) {
            return ::testing::AssertionFailure() << "missing or out of order: " << want.toStdString() << "\nlog:\n"
                                                 << lines.join('\n').toStdString();
        }
        // Steps past the matched line, so that one line cannot serve two expected entries.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

class StartupSequence : public ::testing::Test {
protected:
    void SetUp() override {
        // Port settings belong to the whole process, so they are kept here and put back in
        // TearDown.
        _saved = ApiService::portSettings();
        ApiPortSettings ports = _saved;
        // The core picks a free port; the conflict probe looks at a port nobody holds.
        ports.defaultPort = 0;
        ports.foreignPort = unusedPort();
        ApiService::setPortSettings(ports);
    }
    void TearDown() override { ApiService::setPortSettings(_saved); }

    // Fresh stores for each test: with nothing saved in them, start-up sees a first launch unless
    // the test writes something first.
    startup_test::IsolatedStores _stores;
    ApiPortSettings _saved;
};

TEST_F(StartupSequence, RunsInTheSettledOrderAgainstTheRealCore) {
    startup_test::ensureCoreLoaded();
    QTemporaryDir dir;
    StartupOptions options = optionsIn(dir);
    options.platform.loadCore = []() -> QCoro::Task<> { co_return; };  // loaded above, once per process
    // Starts before start-up runs, because the very first lines are part of the expected order.
    LogCapture log;

    StartupResult result = test_support::waitFor(startup::runStartup(options), std::chrono::seconds(30));

    EXPECT_TRUE(result.backends->hostsLibrary());
    EXPECT_TRUE(result.environment.isEmpty());
    ASSERT_TRUE(result.settings);
    EXPECT_TRUE(result.backupScheduler);
    // Port 0 was asked for, so a number other than 0 shows that the port really taken was stored.
    // The expected server line below is built from it.
    EXPECT_NE(ApiService::httpPort(), 0);
    EXPECT_TRUE(inOrder(log.lines(), {
        "No .env file found, using default configuration",
        "✅ First launch: auto-logged in as admin",
        "FFI: Starting CoreLib.init()...",
        "FFI: CoreLib.init() succeeded",
        "DB Migration: Fresh install, using new path",
        "FFI: Calling initBackend...",
        "FFI Backend initialized: ok: ",
        "FFI: useFfi set to TRUE",
        "Library name: customized=false, current=",
        "Device name result: \"Test Machine\"",
        "Library name set from device: ",
        "FFI: HTTP server confirmed running on port " + QString::number(ApiService::httpPort()),
        "mDNS: Disabled by user preference",
    }));
    // Neither the local network nor reachability from anywhere was chosen on a first launch: no
    // identity is made for them and no relay mailbox is asked for.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("E2EE: "))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("Relay: "))) << line.toStdString();
    }
    EXPECT_TRUE(QFile::exists(options.platform.paths.newDatabasePath()));
    EXPECT_TRUE(test_support::waitFor(startup_test::auth().isLoggedIn()));
    EXPECT_EQ(test_support::waitFor(startup_test::auth().getUsername()), QStringLiteral("admin"));
    // The module list sent without waiting has to arrive before its objects go.
    test_support::spinFor(std::chrono::milliseconds(300));
    // The core stays loaded for the whole process, while this test's folder with the database is
    // about to be deleted, so the backend is shut down first.
    test_support::waitFor(core_api::shutdownBackendFfi());
}

struct LoginCase {
    const char* name;
    bool setupComplete;
    bool tokenStored;
    const char* logLine;  // null: no auto-login line
};

// Takes the port set-up and fresh stores from the sequence fixture and adds the login cases as
// parameters.
class StartupLogin : public StartupSequence, public ::testing::WithParamInterface<LoginCase> {};

// A stored token is kept as it is. Without one a new token is made, and the log line depends on
// whether the set-up was completed before. All of this has to work without the core.
TEST_P(StartupLogin, LogsInLocallyOnlyWhenNoSessionIsStored) {
    const LoginCase& c = GetParam();
    QTemporaryDir dir;
    if (c.setupComplete) PreferencesStore::instance().setBool(QStringLiteral("isSetupComplete"), true);
    PreferencesStore::instance().setBool(QStringLiteral("enableHierarchicalTags"), false);
    // Set to the opposite of the stored preference, so that finding it false at the end proves
    // that start-up read the preference.
    hierarchicalTagsEnabled = true;
    if (c.tokenStored) test_support::waitFor(startup_test::auth().saveToken(QStringLiteral("kept")));
    StartupOptions options = optionsIn(dir);
    // A core that fails to load sends start-up into HTTP mode, which is what the checks on the
    // backends and the log rely on.
    options.platform.loadCore = noCore;
    LogCapture log;

    const StartupResult result = test_support::waitFor(startup::runStartup(options));

    EXPECT_FALSE(result.backends->hostsLibrary());
    const std::optional<QString> token = test_support::waitFor(startup_test::auth().getToken());
    ASSERT_TRUE(token);
    if (c.tokenStored) {
        EXPECT_EQ(*token, QStringLiteral("kept"));
    } else {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]+-[a-z]+-[a-z]+-[0-9]+$")).match(*token).hasMatch());
        // The first digit at index 17 means 17 characters before it: the three hyphens and 14
        // letters shared by the three words.
        EXPECT_EQ(token->indexOf(QRegularExpression(QStringLiteral("[0-9]"))), 17);
    }
    for (const char* line : {"✅ First launch: auto-logged in as admin", "✅ Existing install: auto-logged in as admin"}) {
        // Both lines are looked for in each case, so the wrong one must be absent as well. With a
        // null logLine both must be absent, and the && keeps the null from being compared.
        EXPECT_EQ(log.has(QString::fromUtf8(line)), c.logLine && QString::fromUtf8(line) == QString::fromUtf8(c.logLine))
            << line;
    }
    EXPECT_FALSE(hierarchicalTagsEnabled);
    // HTTP mode: no server, identity, announcement or relay work.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("FFI: HTTP server")) || line.startsWith(QStringLiteral("E2EE")) ||
                     line.startsWith(QStringLiteral("mDNS")) || line.startsWith(QStringLiteral("Relay")))
            << line.toStdString();
    }
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StartupLogin,
                         ::testing::Values(LoginCase{"firstLaunch", false, false, "✅ First launch: auto-logged in as admin"},
                                           LoginCase{"existingWithToken", true, true, nullptr},
                                           LoginCase{"existingTokenLost", true, false,
                                                     "✅ Existing install: auto-logged in as admin"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RelayCase {
    const char* name;
    int configuredFromGet;  // the n-th GET (1-based) that finds the relay; 0: never
    int gets;
    int posts;
};

class RelayAutoSetup : public ::testing::TestWithParam<RelayCase> {};

// One GET checks for an existing relay, then a POST sets it up and up to three GETs poll for it.
// Found at the first GET: no POST. Found at the third: the check and two polls. Never found: 1 + 3
// = 4 GETs and still a single POST.
TEST_P(RelayAutoSetup, AsksTheCoreAtMostThreeTimesAfterSettingUp) {
    const RelayCase& c = GetParam();
    // Declared before the server, whose handler counts into it, so that it outlives the server.
    int gets = 0;
    FakeHttpServer server([&](const FakeRequest& request) {
        if (request.method == "GET") {
            ++gets;
            if (c.configuredFromGet && gets >= c.configuredFromGet) return FakeReply{200, R"({"relay_url":"https://relay"})"};
            return FakeReply{200, R"({"relay_url":null})"};
        }
        return FakeReply{200, "{}"};
    });
    LogCapture log;
    test_support::waitFor(startup::relayAutoSetup(server.port(), QStringLiteral("https://hub.test"), std::chrono::milliseconds(1)));
    EXPECT_EQ(server.count(QStringLiteral("/api/peers/relay/config")), c.gets);
    EXPECT_EQ(server.count(QStringLiteral("/api/peers/relay/setup")), c.posts);
    // Giving up after the last poll is silent too, not just success.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayAutoSetup,
                         ::testing::Values(RelayCase{"alreadyConfigured", 1, 1, 0},
                                           RelayCase{"appearsOnSecondPoll", 3, 3, 1},
                                           RelayCase{"neverAppears", 0, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 404 to the first GET counts as not configured, so the set-up is still tried. Its 500 ends the
// work: no poll follows, which leaves one GET, and the failure becomes a single log line instead
// of an exception out of waitFor.
TEST(RelayAutoSetupFailure, AFailedSetUpRequestIsLoggedAsNonBlocking) {
    FakeHttpServer server([](const FakeRequest& request) {
        return request.method == "GET" ? FakeReply{404, "{}"} : FakeReply{500, "{}"};
    });
    LogCapture log;
    test_support::waitFor(startup::relayAutoSetup(server.port(), QStringLiteral("https://hub.test"), std::chrono::milliseconds(1)));
    EXPECT_EQ(server.count(QStringLiteral("/api/peers/relay/setup")), 1);
    EXPECT_EQ(server.count(QStringLiteral("/api/peers/relay/config")), 1);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Relay: Auto-setup failed (non-blocking): ")));
}

// Run by the test below in a child process whose core cannot be found.
TEST(StartupChild, HttpModeWithoutTheCore) {
    // In a normal run the core may already be loaded in this process, so the test does its work
    // only when its parent set the variable.
    if (qEnvironmentVariable("SHELVIO_STARTUP_CHILD") != QLatin1String("1")) GTEST_SKIP() << "runs as a child only";
    startup_test::IsolatedStores stores;
    QTemporaryDir dir;
    StartupOptions options = optionsIn(dir);
    // The loader is not replaced here: the real one has to fail on its own.
    const StartupResult result = test_support::waitFor(startup::runStartup(options));
    EXPECT_FALSE(result.backends->hostsLibrary());
    EXPECT_FALSE(core_bridge::CoreLib::instance().initialized());
    EXPECT_FALSE(QFile::exists(options.platform.paths.newDatabasePath()));
}

// Needs a process of its own, because a core once loaded stays loaded and other tests in this one
// load it. The child is this same program, limited to the one test above.
TEST(StartupHttpMode, TheWindowRunsInHttpModeWhenTheCoreCannotBeLoaded) {
    QTemporaryDir empty;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty folder, so the child's loader finds no library in it.
    env.insert(QStringLiteral("CORE_LIB_DIR"), empty.path());
    env.insert(QStringLiteral("SHELVIO_STARTUP_CHILD"), QStringLiteral("1"));
    // Lets the child run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Log lines and the test report may go to different channels; merged, a single readAll gets
    // both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StartupChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is also 0 when the child test was skipped or the filter matched nothing, so
    // this line is what shows that it ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    // Shows that the core was tried and failed; HTTP mode alone would not tell why it was chosen.
    EXPECT_TRUE(output.contains(QStringLiteral("FFI Initialization Error: "))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("FFI: CoreLib.init() succeeded")));
}

}  // namespace
