// The account operations the account-sync provider calls directly, through the bridge to the
// real stand-in core on a temporary database (no hub: what needs none).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core_bridge/api/account_api.h"
#include "support/async_test.h"
#include "support/real_core_fixture.h"

namespace {

class CoreApiAccountTest : public test_support::RealCoreDatabaseTest {};

QJsonObject object(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

TEST_F(CoreApiAccountTest, StatusStrengthAndCapability) {
    const QJsonObject status = object(test_support::waitFor(core_api::accountStatusFfi()));
    EXPECT_FALSE(status.value(QStringLiteral("signed_in")).toBool());
    EXPECT_TRUE(test_support::waitFor(core_api::accountSyncCapableFfi()));

    const QJsonObject weak = object(test_support::waitFor(core_api::accountCheckPassphraseFfi(QStringLiteral("password"))));
    EXPECT_EQ(weak.value(QStringLiteral("score")).toInt(), 0);
    EXPECT_FALSE(weak.value(QStringLiteral("acceptable")).toBool());
    EXPECT_EQ(weak.value(QStringLiteral("length")).toInt(), 8);
    EXPECT_FALSE(weak.value(QStringLiteral("warning")).toString().isEmpty());
    const QJsonObject strong =
        object(test_support::waitFor(core_api::accountCheckPassphraseFfi(QStringLiteral("violet tramway 47 orchard lantern"))));
    EXPECT_TRUE(strong.value(QStringLiteral("acceptable")).toBool());
    EXPECT_EQ(strong.value(QStringLiteral("warning")).toString(), QString());

    // Signed out, what needs an account fails with the core's text.
    EXPECT_THROW(test_support::waitFor(core_api::accountSyncNowFfi()), std::exception);
    EXPECT_THROW(test_support::waitFor(core_api::accountSignupFfi(QStringLiteral("a@b.cd"), QStringLiteral("1234"),
                                                                  QStringLiteral("linux"))),
                 std::exception);
}

}  // namespace
