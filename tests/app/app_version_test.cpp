// One version for a whole build: the settings footer, the login screen, the core's health probe
// in both modes and the hub's health probe all say the same.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QJsonObject>

#include "catalog_backends.h"
#include "hub_process.h"
#include "screens/login/login_screen.h"
#include "screens/settings/settings_screen.h"
#include "utils/app_version.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

TEST(AppVersionTest, TheApplicationTheCoreAndTheHubReportOneVersion) {
    const QString name = app_version::name();
    // The name is split at its first plus sign: 1.4.0+27 would give version 1.4.0 and build 27.
    const QString version = name.section(QLatin1Char('+'), 0, 0);
    const QString build = name.section(QLatin1Char('+'), 1);
    ASSERT_FALSE(version.isEmpty());
    // A name without a plus sign has an empty second section, so the test stops here before
    // comparing any label.
    ASSERT_FALSE(build.isEmpty()) << name.toStdString();
    EXPECT_EQ(SettingsScreen::footerText(name), QStringLiteral("Shelvio v%1 (%2)").arg(version, build));
    EXPECT_EQ(LoginScreen::versionLabel(), QStringLiteral("v") + name);

    for (const CatalogMode mode : {CatalogMode::Native, CatalogMode::Http}) {
        SCOPED_TRACE(::testing::PrintToString(mode));
        CatalogBackend backend(mode);
        const HttpResponse health = backend.send("GET", QStringLiteral("/api/health"));
        ASSERT_EQ(health.statusCode, 200);
        ASSERT_TRUE(health.body && health.body->isObject());
        // The health reply carries the version without the build, so it is compared with the first
        // part of the name alone.
        EXPECT_EQ(health.body->toObject().value(QStringLiteral("version")).toString(), version);
    }

    test_support::HubProcess hub;
    ASSERT_TRUE(hub.started());
    httplib::Client client("127.0.0.1", hub.port());
    const auto reply = client.Get("/api/health");
    ASSERT_TRUE(reply);
    // The last argument turns parse exceptions off, so a body that is not JSON becomes a discarded
    // value. Calling value() on that throws, as on any non-object, and the test fails there.
    const nlohmann::json body = nlohmann::json::parse(reply->body, nullptr, false);
    EXPECT_EQ(QString::fromStdString(body.value("version", "")), version);
}

}  // namespace
