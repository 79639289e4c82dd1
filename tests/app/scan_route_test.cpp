// The "/scan" route of the application's table: single-scan hands the ISBN back to the page that
// pushed it, and the route's query picks the mode and the destination.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include "app_route_table.h"
#include "navigation/router.h"
#include "screens/scanner/scan_screen.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"

namespace {

using test_support::spinFor;
using test_support::spinUntil;

// Members are built in declaration order and destroyed in reverse, so the stores exist before the
// application's route table and outlive it.
class ScanRouteTest : public ::testing::Test {
protected:
    // Null while another kind of screen is current, which is what the tests poll on after a
    // navigation.
    ScanScreen* scanScreen() { return qobject_cast<ScanScreen*>(_app.router().currentScreen()); }

    startup_test::IsolatedStores _stores;
    test_support::AppRouteTable _app;
};

TEST_F(ScanRouteTest, SingleScanReturnsTheIsbnToItsCaller) {
    Router& router = _app.router();
    router.go(QStringLiteral("/help"));
    ASSERT_TRUE(spinUntil([&] { return router.location() == QStringLiteral("/help"); }));
    // The optional stays empty until the push has finished, so a missing answer can be told from
    // an invalid QVariant.
    auto result = std::make_shared<std::optional<QVariant>>();
    {
        const QString scan = QStringLiteral("/scan");
        // The lambda captures nothing: a coroutine copies its parameters into its own frame, while
        // captures would live in the lambda object.
        auto run = [](Router* r, QString where, std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<> {
            *out = co_await r->push(where);
        };
        QCoro::Task<> pushed = run(&router, scan, result);
        ASSERT_TRUE(spinUntil([&] { return scanScreen() != nullptr; }));
        ScanScreen* screen = scanScreen();
        EXPECT_FALSE(screen->isBatch());
        QLineEdit* field = screen->entryField();
        QTest::keyClicks(field, QStringLiteral("9782070408504"));
        QTest::keyClick(field, Qt::Key_Return);
        // The result may be read only after the pushed task has ended, since its last step writes
        // it.
        test_support::waitFor(std::move(pushed));
    }
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->toString(), QStringLiteral("9782070408504"));
    EXPECT_EQ(router.location(), QStringLiteral("/help"));
}

TEST_F(ScanRouteTest, TheQueryPicksBatchModeAndTheShelf) {
    Router& router = _app.router();
    // The name arrives percent-encoded: %2F must come out as the slash in "Maison/Romans".
    router.go(QStringLiteral("/scan?batch=true&shelfId=Romans&shelfName=Maison%2FRomans"));
    ASSERT_TRUE(spinUntil([&] { return scanScreen() != nullptr; }));
    EXPECT_TRUE(scanScreen()->isBatch());
    auto* chip = scanScreen()->findChild<QLabel*>(QStringLiteral("scanDestinationLabel"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), QStringLiteral("Maison/Romans"));

    // The value 1 does not mean batch, as true does. The previous screen is a ScanScreen too, so
    // the wait also needs isBatch() to turn false.
    router.go(QStringLiteral("/scan?batch=1&shelfId=Romans"));
    ASSERT_TRUE(spinUntil([&] { return scanScreen() != nullptr && !scanScreen()->isBatch(); }));
    EXPECT_EQ(scanScreen()->findChild<QLabel*>(QStringLiteral("scanDestinationLabel")), nullptr);
}

}  // namespace
