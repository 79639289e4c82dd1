// The scan screen in the whole window over the real core: the empty library's "Scan my first
// book" opens it, and the ISBN it hands back opens the add-book form with that ISBN.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/scanner/scan_screen.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"

namespace {

using test_support::spinUntil;

class ScanInAppTest : public startup_test::NativeAppTest {};

TEST_F(ScanInAppTest, ScanMyFirstBookOpensTheScanScreenAndItsIsbnReachesTheForm) {
    _root->window()->resize(1000, 720);
    _root->start(QStringLiteral("/books"));
    Router& router = _root->router();
    QPushButton* first = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        first = _root->window()->findChild<QPushButton*>(QStringLiteral("scanFirstBook"));
        return first && first->isVisible();
    }));
    first->click();
    ScanScreen* scan = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (scan = qobject_cast<ScanScreen*>(router.currentScreen())) != nullptr; }));
    EXPECT_FALSE(scan->isBatch());
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), QStringLiteral("scan_in_window"))));

    // A reader's keystrokes go wherever the window's focus is: the field, with no click first.
    ASSERT_TRUE(spinUntil([&] { return _root->window()->focusWidget() == scan->entryField(); }));
    for (const QChar c : QStringLiteral("9782070408504")) QTest::keyClick(_root->window()->focusWidget(), c.toLatin1());
    QTest::keyClick(_root->window()->focusWidget(), Qt::Key_Enter);
    ASSERT_TRUE(spinUntil([&] { return router.location().startsWith(QLatin1String("/books/add")); }));
    QLineEdit* isbn = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        isbn = router.currentScreen()->findChild<QLineEdit*>(QStringLiteral("isbnField"));
        return isbn != nullptr;
    }));
    EXPECT_EQ(isbn->text(), QStringLiteral("9782070408504"));
}

}  // namespace
