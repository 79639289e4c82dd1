// The scan screen in the whole window over the real core: the empty library's "Scan my first
// book" opens it, and the ISBN it hands back, typed or read from a picture of the back cover,
// opens the add-book form with that ISBN.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "barcode_pictures.h"

#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/scanner/scan_screen.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"

namespace {

using test_support::spinUntil;

// Both tests take the same road: from the empty library through its button to the scan screen,
// then from an ISBN to the form. The two helpers are the ends of that road.
class ScanInAppTest : public startup_test::NativeAppTest {
protected:
    // Returns null when the button does not show or the scan screen does not open in time, so
    // callers must check before using it.
    ScanScreen* openFromTheEmptyLibrary() {
        _root->window()->resize(1000, 720);
        _root->start(QStringLiteral("/books"));
        QPushButton* first = nullptr;
        // The button is looked up again on every round, because the library may still be building
        // its page. It must be visible too, not just present.
        if (!spinUntil([&] {
                first = _root->window()->findChild<QPushButton*>(QStringLiteral("scanFirstBook"));
                return first && first->isVisible();
            }))
            return nullptr;
        first->click();
        ScanScreen* scan = nullptr;
        // The wait's own result is not needed: on a timeout the last failed cast has left scan
        // null.
        spinUntil([&] { return (scan = qobject_cast<ScanScreen*>(_root->router().currentScreen())) != nullptr; });
        return scan;
    }

    // Reports a missing step as text in brackets instead of failing here, so the caller's
    // comparison prints where the road ended.
    QString isbnOfTheForm() {
        Router& router = _root->router();
        // Compares the start alone, since the location may carry the ISBN or other values after
        // the path.
        if (!spinUntil([&] { return router.location().startsWith(QLatin1String("/books/add")); })) return QStringLiteral("(no form)");
        QLineEdit* isbn = nullptr;
        spinUntil([&] {
            isbn = router.currentScreen()->findChild<QLineEdit*>(QStringLiteral("isbnField"));
            return isbn != nullptr;
        });
        return isbn ? isbn->text() : QStringLiteral("(no field)");
    }
};

TEST_F(ScanInAppTest, ScanMyFirstBookOpensTheScanScreenAndItsIsbnReachesTheForm) {
    ScanScreen* scan = openFromTheEmptyLibrary();
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(scan->isBatch());
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), QStringLiteral("scan_in_window"))));

    // A reader's keystrokes go wherever the window's focus is: the field, with no click first.
    ASSERT_TRUE(spinUntil([&] { return _root->window()->focusWidget() == scan->entryField(); }));
    // The focused widget is asked for anew before each key, as a real keyboard would find it.
    for (const QChar c : QStringLiteral("9782070408504")) QTest::keyClick(_root->window()->focusWidget(), c.toLatin1());
    QTest::keyClick(_root->window()->focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(isbnOfTheForm(), QStringLiteral("9782070408504"));
}

TEST_F(ScanInAppTest, WithoutACameraAPictureOfTheBackCoverFillsTheForm) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("back.png"));
    // Written before the scan screen opens, and checked, so that a missing file is not mistaken
    // for a failed reading.
    ASSERT_TRUE(test_support::ean13Picture(QStringLiteral("9780306406157")).save(picture));
    ScanScreen* scan = openFromTheEmptyLibrary();
    ASSERT_NE(scan, nullptr);
    if (scan->usesCamera()) GTEST_SKIP() << "this machine has a camera";
    auto* open = scan->findChild<QPushButton*>(QStringLiteral("scanOpenImage"));
    ASSERT_TRUE(open && open->isVisible());
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), QStringLiteral("scan_in_window_no_camera"))));
    open->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The dialog is a window of its own, so it is sought among the top-level widgets. This
        // also needs the click to return while the dialog is open.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d && d->isVisible()) dialog = d;
        }
        return dialog != nullptr;
    }));
    dialog->setDirectory(dir.path());
    dialog->selectFile(picture);
    // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(isbnOfTheForm(), QStringLiteral("9780306406157"));
}

}  // namespace
