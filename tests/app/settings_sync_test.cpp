// What a settings change tells others goes out through SettingsSync, after the store has
// signalled: the module switches, the avatar and the name reach the core through the shared
// ApiService (in native mode its loopback server, in HTTP mode the configured backend, never
// another one), and an unreachable core never holds the signal back.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>

#include "api_family_test_support.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "state/settings_sync.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "backends/backends.h"
#include "backends/profile_backend.h"
#include "catalog_backends.h"
#include "support/test_core.h"

namespace {

using api_test::logged;
using api_test::noToken;

class NativeModuleSyncTest : public api_test::NativeApiTest {};

TEST_F(NativeModuleSyncTest, TheModuleListReachesTheCoreOnLoopback) {
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    SettingsSync sync(settings, *backends);
    settings.setCommerceEnabled(true);
    test_support::waitFor(sync.whenSettled());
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
    settings.setAvatarConfig(avatar);
    settings.setLibraryName(QStringLiteral("Owl House"), true);
    test_support::waitFor(sync.whenSettled());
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
        SettingsSync sync(settings, *backends);
        // Off after on: the waiting peers are let in.
        settings.setConnectionValidationEnabled(true);
        settings.setConnectionValidationEnabled(false);
        test_support::waitFor(sync.whenSettled());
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
    SettingsSync sync(settings, *backends);
    settings.setLibraryName(QStringLiteral("Owl House"), true);
    test_support::waitFor(settings.applyPreset(QStringLiteral("reader")));
    test_support::waitFor(sync.whenSettled());
    EXPECT_EQ(settings.libraryName(), QStringLiteral("Owl House"));
    // The module list still reaches the server, without the sources it keeps apart.
    EXPECT_GE(server.count(QStringLiteral("/api/profile")), 1);
    EXPECT_FALSE(logged(QStringLiteral("Could not preserve search-source flags, skipping sync: ")));
    EXPECT_FALSE(logged(QStringLiteral("CoreLib")));
    EXPECT_FALSE(logged(QStringLiteral("FFI ")));
    EXPECT_FALSE(logged(QStringLiteral("Error syncing library name")));
}

// The store signals a change before any trip: with the core's address refusing connections, the
// listeners hear it at once and the subscriber alone meets the failure, logged as before.
TEST_F(ModuleSyncRoutesTest, TheChangeIsSignalledAtOnceWhileTheCoreIsUnreachable) {
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = probe.serverPort();
    }
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(closed));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    SettingsSync sync(settings, *backends);
    QList<ThemeProvider::Settings> heard;
    QObject context;
    QObject::connect(&settings, &ThemeProvider::changed, &context, [&heard](ThemeProvider::Settings what) { heard.append(what); });

    settings.setCommerceEnabled(true);
    settings.setLibraryName(QStringLiteral("Owl House"), true);
    settings.setAvatarConfig(QJsonObject{{QStringLiteral("style"), QStringLiteral("bottts")}});
    EXPECT_EQ(heard, (QList<ThemeProvider::Settings>{ThemeProvider::Setting::Modules, ThemeProvider::Setting::Identity,
                                                      ThemeProvider::Setting::Identity}));
    EXPECT_TRUE(settings.commerceEnabled());
    EXPECT_EQ(settings.libraryName(), QStringLiteral("Owl House"));
    EXPECT_TRUE(sync.busy());
    EXPECT_FALSE(logged(QStringLiteral("Error syncing")));

    test_support::waitFor(sync.whenSettled());
    EXPECT_TRUE(logged(QStringLiteral("Error syncing enabled modules: ")));
    EXPECT_TRUE(logged(QStringLiteral("Error syncing avatar config: ")));
    EXPECT_EQ(heard.size(), 3);
}

// The subscriber carries a change to a real core in either mode: the module list, in its fixed
// order, and (to the in-process core) the library's name. A reset tells the core nothing.
class SettingsSyncCoreTest : public ::testing::TestWithParam<test_support::CatalogMode> {
protected:
    test_support::CatalogBackend _backend{GetParam()};
};

TEST_P(SettingsSyncCoreTest, AChangeReachesTheCore) {
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    SettingsSync sync(settings, _backend.backends());
    settings.setAudioEnabled(true);
    settings.setLibraryName(QStringLiteral("Owl House"), true);
    test_support::waitFor(sync.whenSettled());

    // The in-process core keeps the list behind its own server.
    HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(_backend.port())});
    HttpRequest read;
    read.path = QStringLiteral("/api/config");
    const HttpResponse answer = GetParam() == test_support::CatalogMode::Native ? test_support::waitFor(local.send(read))
                                                                                 : test_support::waitFor(_backend.api().sendToCore(read));
    const QJsonArray modules = answer.body->toObject().value(QStringLiteral("enabled_modules")).toArray();
    const QStringList expected = settings.enabledModules();
    ASSERT_TRUE(expected.contains(QStringLiteral("audio")));
    ASSERT_GE(modules.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) EXPECT_EQ(modules.at(i).toString(), expected.at(i));
    // A core server keeps the name apart from the application.
    if (GetParam() == test_support::CatalogMode::Native) {
        const LibraryConfig library = test_support::waitFor(_backend.backends().profile().getLibraryConfig());
        EXPECT_EQ(library.name, QStringLiteral("Owl House"));
    }

    settings.resetSetup();
    EXPECT_FALSE(sync.busy());
}

INSTANTIATE_TEST_SUITE_P(Modes, SettingsSyncCoreTest,
                         ::testing::Values(test_support::CatalogMode::Native, test_support::CatalogMode::Http),
                         [](const auto& info) { return info.param == test_support::CatalogMode::Native ? "Native" : "Http"; });

}  // namespace
