// Coming back to the window checks the core's local server in native mode only: in HTTP mode
// there is none, so nothing may probe or try to restart one. The lifecycle runs the check the
// backends of each mode hand it.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "fake_http_server.h"
#include "platform/preferences_store.h"
#include "navigation/route_table.h"
#include "navigation/router.h"
#include "state/theme_provider.h"
#include "root/app_lifecycle.h"
#include "services/api_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/test_core.h"

namespace {

TEST(StartupResume, OnlyNativeModeProbesTheLocalServer) {
    struct Case {
        const char* name;
        bool native;
        int healthProbes;
    } cases[] = {
        {"http", false, 0},
        {"native", true, 1},
    };
    startup_test::IsolatedStores stores;
    const ApiPortSettings saved = ApiService::portSettings();
    for (const Case& c : cases) {
        // What stands in for the local server: it answers the health check like a core does.
        FakeHttpServer server([](const FakeRequest&) {
            return FakeReply{200, R"({"status":"ok","service":"shelvio"})"};
        });
        ApiPortSettings ports = saved;
        ports.defaultPort = server.port();
        ApiService::setPortSettings(ports);

        ApiService api(api_test::noToken, c.native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:1"));
        const std::unique_ptr<Backends> backends =
            Backends::forMode(c.native ? Backends::Mode::Native : Backends::Mode::Http, api, test_support::core());
        ThemeProvider settings(PreferencesStore::instance());
        Router router{RouteTable()};
        AppLifecycle lifecycle(router, settings, StartupSubsystems::standard());
        lifecycle.setServerCheck(backends->localServerCheck());
        test_support::LogCapture log;
        lifecycle.didChangeAppLifecycleState(Qt::ApplicationActive);
        // A probe that was started has answered by now; one that was not never comes.
        test_support::spinUntil([&] { return server.count(QStringLiteral("/api/health")) > 0; }, std::chrono::seconds(3));
        test_support::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(server.count(QStringLiteral("/api/health")), c.healthProbes) << c.name;
        EXPECT_TRUE(log.lines().filter(QStringLiteral("restart embedded HTTP server")).isEmpty()) << c.name;
        EXPECT_TRUE(log.lines().filter(QStringLiteral("Server unavailable after app resume")).isEmpty()) << c.name;
    }
    ApiService::setPortSettings(saved);
}

}  // namespace
