// The module switches of the running application reach the core through the shared ApiService:
// in native mode its loopback server, in HTTP mode the configured backend, never another one.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "state/module_sync_hooks.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "backends/backends.h"
#include "support/test_core.h"

namespace {

using api_test::logged;
using api_test::noToken;

class NativeModuleSyncTest : public api_test::NativeApiTest {};

TEST_F(NativeModuleSyncTest, TheModuleListReachesTheCoreOnLoopback) {
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    settings.setModuleSyncHooks(moduleSyncHooksFor(*backends));
    test_support::waitFor(settings.setCommerceEnabled(true));
    EXPECT_TRUE(logged(QStringLiteral("✅ Synced enabled modules: [")));

    HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(_port)});
    const HttpResponse config = test_support::waitFor(local.get(QStringLiteral("/api/config")));
    const QJsonArray modules = config.body->toObject().value(QStringLiteral("enabled_modules")).toArray();
    EXPECT_TRUE(modules.contains(QStringLiteral("commerce")));
    // The switches in their fixed order, then any search-source extras.
    const QStringList expected = settings.enabledModules();
    ASSERT_GE(modules.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) EXPECT_EQ(modules.at(i).toString(), expected.at(i));

    // The avatar and the library name land in the same core.
    const QJsonObject avatar{{QStringLiteral("style"), QStringLiteral("bottts")}, {QStringLiteral("seed"), QStringLiteral("owl")}};
    test_support::waitFor(settings.setAvatarConfig(avatar));
    test_support::waitFor(settings.setLibraryName(QStringLiteral("Owl House"), true));
    const QJsonObject after = test_support::waitFor(local.get(QStringLiteral("/api/config"))).body->toObject();
    EXPECT_EQ(after.value(QStringLiteral("avatar_config")).toObject(), avatar);
    EXPECT_EQ(after.value(QStringLiteral("name")).toString(), QStringLiteral("Owl House"));
    EXPECT_FALSE(logged(QStringLiteral("Error syncing")));
}

class ModuleSyncRoutesTest : public ::testing::Test {
protected:
    api_test::IsolatedSettings _settings;
    test_support::LogCapture _log;
};

TEST_F(ModuleSyncRoutesTest, PeerApprovalGoesToTheServiceOwnServer) {
    for (const bool native : {true, false}) {
        FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, R"({"approved":0})"}; });
        ApiService::setHttpPort(server.port());
        ApiService api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        const std::unique_ptr<Backends> backends =
            Backends::forMode(native ? Backends::Mode::Native : Backends::Mode::Http, api, test_support::core());
        ThemeProvider settings(PreferencesStore::instance());
        settings.loadSettings();
        settings.setModuleSyncHooks(moduleSyncHooksFor(*backends));
        test_support::waitFor(settings.setConnectionValidationEnabled(false));
        EXPECT_EQ(server.count(QStringLiteral("/api/peers/auto_approve_all")), 1) << native;
        EXPECT_FALSE(logged(QStringLiteral("Error auto-approving peers"))) << native;
        // A core that keeps the sources but cannot be read holds the list back; a server, which
        // keeps none for the application, still gets it.
        EXPECT_EQ(server.count(QStringLiteral("/api/profile")), native ? 0 : 1) << native;
        if (native) EXPECT_TRUE(logged(QStringLiteral("Could not preserve search-source flags, skipping sync: ")));
    }
}

// HTTP mode has no core: the steps that only the core can take are skipped or fail on their own,
// without a call into the bridge (which would log that it was never initialised).
TEST_F(ModuleSyncRoutesTest, HttpModeNeverCallsTheCore) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, R"({})"}; });
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    settings.setModuleSyncHooks(moduleSyncHooksFor(*backends));
    test_support::waitFor(settings.setLibraryName(QStringLiteral("Owl House"), true));
    test_support::waitFor(settings.applyPreset(QStringLiteral("reader")));
    EXPECT_EQ(settings.libraryName(), QStringLiteral("Owl House"));
    // The module list still reaches the server, without the sources it keeps apart.
    EXPECT_GE(server.count(QStringLiteral("/api/profile")), 1);
    EXPECT_FALSE(logged(QStringLiteral("Could not preserve search-source flags, skipping sync: ")));
    EXPECT_FALSE(logged(QStringLiteral("CoreLib")));
    EXPECT_FALSE(logged(QStringLiteral("FFI ")));
    EXPECT_FALSE(logged(QStringLiteral("Error syncing library name")));
}

}  // namespace
