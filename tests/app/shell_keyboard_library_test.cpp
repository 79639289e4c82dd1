// The library screen inside the shell: its app bar (title, library name, bell, the search button
// with Ctrl+F, the menu button only with the drawer), Tab visiting the bar before the tabs, and
// the Shelves tab showing its plain page until the shelf browser exists.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "book_list_fixture.h"
#include "screens/library/library_screen.h"
#include "screens/placeholder_page.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

using book_list_test::BookListTest;

// The shell gets its own navigator, held by the fixture so that it outlives the shells that the
// tests create as locals. The theme and the screen's dependencies come from the base fixture.
class LibraryInShellTest : public BookListTest {
protected:
    shell_fakes::FakeNavigator shellNavigator;

    // `shell` owns the window, and `library` is a plain pointer to the screen placed in it. Keep
    // the struct alive for as long as the screen is used.
    struct Opened {
        std::unique_ptr<ScaffoldWithNav> shell;
        LibraryScreen* library = nullptr;
    };

    // Settings that affect the layout must be set before this call. The path goes both to the
    // navigator and to the screen's route, so the shell and the screen agree on the place shown.
    Opened openAt(int width, const QString& path = QStringLiteral("/books")) {
        Opened o;
        shellNavigator.current = path;
        o.shell = std::make_unique<ScaffoldWithNav>(*_theme, shellNavigator, englishLookup());
        o.shell->resize(width, 720);
        o.shell->show();
        // Keyboard focus needs an active window, and showing the shell does not make it active on
        // every platform.
        QApplication::setActiveWindow(o.shell.get());
        QApplication::processEvents();
        o.shell->refresh();
        o.library = new LibraryScreen(LibraryScreen::Route{path, {}}, deps());
        o.shell->setChild(o.library);
        QApplication::processEvents();
        return o;
    }

    // Asks the book list's texts first. A text equal to its key counts as a miss and falls through
    // to the shell's table, so on a shared key the book list wins.
    static TranslateFn englishLookup() {
        const TranslateFn list = book_list_test::englishTexts();
        const TranslateFn shell = shell_fakes::englishLookup();
        // Both functions are captured by value, since the lambda outlives this call.
        return [list, shell](const QString& key) {
            const QString text = list(key);
            return text != key ? text : shell(key);
        };
    }
};

TEST_F(LibraryInShellTest, TheAppBarShowsTheLibraryWithItsActions) {
    struct Case {
        int width;
        bool bottomNav;
        bool menu;
    };
    // One case per layout: 900 wide has the rail, 420 the bottom bar, and 500 with the bottom bar
    // switched off the drawer. Only the last expects a menu button.
    for (const Case& c : {Case{900, true, false}, Case{420, true, false}, Case{500, false, true}}) {
        _theme->setBottomNavEnabled(c.bottomNav);
        Opened o = openAt(c.width);
        TomekinAppBar* bar = o.library->appBar();
        ASSERT_NE(bar, nullptr) << c.width;
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->titleView()->accessibleName(), "Library");
        EXPECT_FALSE(bar->titleView()->libraryName().isEmpty());
        EXPECT_NE(bar->bellButton(), nullptr);
        EXPECT_NE(bar->quickActionsButton(), nullptr);
        QWidget* leading = bar->leadingControl();
        EXPECT_EQ(leading != nullptr, c.menu) << c.width << " " << c.bottomNav;
        if (leading) EXPECT_EQ(leading->objectName(), "drawerMenuButton");
        EXPECT_EQ(o.shell->windowTitle(), "Library") << "the window is titled after the screen";
    }
}

// The same screen stays in the shell throughout, so its existing bar has to gain the button when
// the width drops from 900 to 500.
TEST_F(LibraryInShellTest, CrossingTheBreakpointBringsTheMenuButton) {
    _theme->setBottomNavEnabled(false);
    Opened o = openAt(900);
    EXPECT_EQ(o.library->appBar()->leadingControl(), nullptr);
    o.shell->resize(500, 720);
    QApplication::processEvents();
    ASSERT_EQ(o.shell->layoutKind(), nav_shell::Layout::Drawer);
    ASSERT_NE(o.library->appBar(), nullptr);
    ASSERT_NE(o.library->appBar()->leadingControl(), nullptr);
    // The bar and its button are looked up anew each time, so no pointer from before the resize is
    // used. The click waits until the button is visible.
    test_support::spinUntil([&] { return o.library->appBar()->leadingControl()->isVisible(); });
    shell_fakes::click(o.library->appBar()->leadingControl());
    EXPECT_NE(o.shell->openDrawerOverlay(), nullptr) << "the menu opens the drawer";
}

TEST_F(LibraryInShellTest, TheSearchButtonAndCtrlFOpenTheSearch) {
    Opened o = openAt(900);
    auto* search = o.library->findChild<QAbstractButton*>("appBarSearchBooks");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->accessibleName(), "Search books");
    // Compared with the platform's standard Find sequence, while the key press below sends Ctrl+F
    // literally.
    EXPECT_EQ(search->shortcut(), QKeySequence(QKeySequence::Find));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(o.library->searchField()->isVisible());
    // Closed in between, so that the second check starts from a hidden field and cannot pass on
    // the first opening.
    o.library->closeSearch();
    EXPECT_FALSE(o.library->searchField()->isVisible());
    // Sent to the screen and not to the button, so it is the shortcut that has to open the search.
    QTest::keyClick(o.library, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(test_support::spinUntil([&] { return o.library->searchField()->isVisible(); }));
}

TEST_F(LibraryInShellTest, TabVisitsTheAppBarBeforeTheTabs) {
    Opened o = openAt(900);
    const QList<QWidget*> controls = o.library->appBar()->focusControls();
    ASSERT_FALSE(controls.isEmpty());
    auto* tabs = o.library->findChild<QTabBar*>("libraryTabs");
    ASSERT_NE(tabs, nullptr);
    QList<QWidget*> order;
    // The focus chain is a ring, so the limit of 40 ends the walk if the tabs are not met. Widgets
    // that refuse the focus are left out, as Tab skips them.
    for (QWidget* w = controls.first(); w && w != tabs && order.size() < 40; w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus) order.append(w);
    }
    // Full equality also rules out a stray stop between the bar and the tabs.
    EXPECT_EQ(order, controls) << "the bar's controls, then the tabs";
}

TEST_F(LibraryInShellTest, TheShelvesTabShowsItsPlainPage) {
    Opened o = openAt(900, QStringLiteral("/shelves"));
    // The tab follows from the route: nothing here selects it.
    EXPECT_EQ(o.library->currentTab(), 1);
    auto* page = o.library->findChild<PlaceholderPage*>("shelvesPlaceholder");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->titleKey(), "shelves");
    // isHidden() reads the button's own state, so the check does not depend on whether its parents
    // are visible.
    EXPECT_TRUE(page->backButton()->isHidden()) << "the tab row is the way out";
}

}  // namespace
