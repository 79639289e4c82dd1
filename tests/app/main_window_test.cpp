// The application window: the shipped icon, a title that follows the page shown, and the place
// and size the user left it at, kept across starts when the window system closes it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QFile>
#include <QWindow>

#include "platform/preferences_store.h"
#include "root/main_window.h"
#include "services/translation_service.h"

namespace {

// Preferences go to a file in a temporary directory, here and in the other tests, so a place saved
// by another window cannot leak in.
TEST(MainWindowLook, WearsTheApplicationIconInEverySize) {
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath("prefs.ini"));
    MainWindow window(new QWidget, nullptr, &store);
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}) {
        EXPECT_TRUE(sizes.contains(size)) << size.width();
    }
    // A size can be listed and still hold an empty picture, so the middle pixel must not be fully
    // transparent.
    EXPECT_FALSE(icon.pixmap(32, 32).toImage().pixelColor(16, 16).alpha() == 0) << "the picture is there";
    // The application's icon is separate from the window's and has to be set as well.
    EXPECT_FALSE(QApplication::windowIcon().isNull()) << "dialogs wear it too";
}

// The title is the current page's own title followed by the application name, or the name alone
// when the page has none. Both a change of page and a new title on the page shown must update it.
TEST(MainWindowLook, TheTitleFollowsThePageShown) {
    TranslationService::loadTranslations();
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath("prefs.ini"));
    auto* pages = new QStackedWidget;
    MainWindow window(pages, nullptr, &store);
    EXPECT_EQ(window.windowTitle(), "Shelvio");
    auto* library = new QWidget;
    library->setWindowTitle("Library");
    // The first page added to an empty stack becomes the current one, so the title changes without
    // a call to setCurrentWidget().
    pages->addWidget(library);
    EXPECT_EQ(window.windowTitle(), "Library — Shelvio");
    auto* untitled = new QWidget;
    pages->addWidget(untitled);
    // Adding a second page does not switch to it, so it is selected here.
    pages->setCurrentWidget(untitled);
    EXPECT_EQ(window.windowTitle(), "Shelvio");
    untitled->setWindowTitle("Help");
    EXPECT_EQ(window.windowTitle(), "Help — Shelvio") << "a page that titles itself later";
}

TEST(MainWindowPlace, ComesBackWhereTheUserLeftIt) {
    // Anywhere on the screen, the top edge included.
    for (const QRect left :
         {QRect(40, 50, 640, 420), QRect(40, 0, 640, 420), QRect(0, 0, 700, 500), QRect(100, 10, 600, 400)}) {
        // A fresh store for each place, so the first window always starts with nothing saved.
        QTemporaryDir dir;
        IniPreferencesStore store(dir.filePath("prefs.ini"));
        QRect shown;
        {
            // Lives in its own block so that it is gone before the second window reads the store,
            // as between two runs of the program.
            MainWindow window(new QWidget, nullptr, &store);
            EXPECT_EQ(window.size(), QSize(1100, 760)) << "the first start";
            window.setGeometry(left);
            window.show();
            // Gives the window system a chance to place the window before its geometry is read.
            QApplication::processEvents();
            // Where the window system put it: a frame keeps it a little below the screen's top.
            shown = window.geometry();
            int requests = 0;
            QObject::connect(&window, &MainWindow::closeRequested, &window, [&] { ++requests; });
            // The user asks to close: the place is kept and the quit begins.
            ASSERT_NE(window.windowHandle(), nullptr);
            // Closes the native window rather than the widget, which is the way a close from the
            // window system arrives. It exists only once the window has been shown, hence the
            // check above.
            window.windowHandle()->close();
            EXPECT_EQ(requests, 1);
            EXPECT_TRUE(window.isVisible()) << "the window stays until the quit has run";
            EXPECT_TRUE(store.containsKey(MainWindow::geometryKey())) << "the place is kept";
        }
        MainWindow again(new QWidget, nullptr, &store);
        EXPECT_EQ(again.geometry().size(), left.size());
        // The size is compared with what was asked for, but the position with where the window
        // really stood, since the window system may have moved it.
        EXPECT_EQ(again.geometry().topLeft(), shown.topLeft()) << left.y();
        // Allows four pixels of drift downwards: a window asked to go to top 0 may stand at 4 but
        // not at 5.
        EXPECT_LE(shown.top(), left.top() + 4) << "left near where it was asked to go";
    }
}

TEST(MainWindowPlace, AStoredPlaceThatDoesNotReadIsIgnored) {
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath("prefs.ini"));
    // An empty text, a text that is not base64, and one that is valid base64 but holds no
    // geometry. Each must leave the default size in place.
    for (const char* stored : {"", "not base64 at all", "AAAA"}) {
        store.setString(MainWindow::geometryKey(), stored);
        MainWindow window(new QWidget, nullptr, &store);
        EXPECT_EQ(window.size(), QSize(1100, 760)) << stored;
    }
}

// In the window, Enter and Return press the focused button as Space does, whatever its kind.
TEST(MainWindowKeys, EnterPressesTheFocusedButton) {
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath("prefs.ini"));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* tool = new QToolButton(content);
    auto* push = new QPushButton(QStringLiteral("Save"), content);
    auto* check = new QCheckBox(QStringLiteral("Private"), content);
    // The list type is spelled out because the three pointers have different types and the
    // compiler could not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{tool, push, check}) layout->addWidget(w);
    MainWindow window(content, nullptr, &store);
    window.show();
    // The keyboard focus checked below needs a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The keypad's Enter arrives with its own modifier and must still press the button, while
    // Return with Control must not, hence the expected count of 0.
    struct Case {
        QAbstractButton* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    const Case cases[] = {
        {tool, Qt::Key_Return, Qt::NoModifier, 1},  {tool, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {push, Qt::Key_Return, Qt::NoModifier, 1},  {check, Qt::Key_Return, Qt::NoModifier, 1},
        {push, Qt::Key_Space, Qt::NoModifier, 1},   {push, Qt::Key_Return, Qt::ControlModifier, 0},
    };
    for (const Case& c : cases) {
        int clicks = 0;
        // The handler refers to this round's counter and the push button comes up in three rows,
        // so the connection is cut at the end of each round.
        const QMetaObject::Connection counted =
            QObject::connect(c.button, &QAbstractButton::clicked, &window, [&clicks] { ++clicks; });
        c.button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.button->hasFocus());
        QTest::keyClick(c.button, c.key, c.modifiers);
        // An exact count also catches a key press that is handled twice, once by the button and
        // once by the window.
        EXPECT_EQ(clicks, c.clicks) << c.button->metaObject()->className() << " " << c.key;
        QObject::disconnect(counted);
    }
    // The box got a single Return and started unchecked; a second toggle would have cleared it
    // again.
    EXPECT_TRUE(check->isChecked()) << "Enter toggles a check box once";
}

}  // namespace
