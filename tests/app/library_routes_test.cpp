// The library's three routes through the application's own router over the real core: one
// library screen handed each new location, its tab following the location and a tap on a tab
// moving the location, the collections tab following the module switch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTabBar>

#include "corewire/records/core_book.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/library/library_screen.h"
#include "startup_fixture_test.h"
#include "state/theme_provider.h"
#include "support/async_test.h"
#include "support/test_core.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::spinUntil;

class LibraryRoutesTest : public startup_test::NativeAppTest {
protected:
    LibraryScreen* libraryAt(const QString& location) {
        Router& router = _root->router();
        if (!spinUntil([&] { return router.location() == location; })) return nullptr;
        return qobject_cast<LibraryScreen*>(router.currentScreen());
    }
};

TEST_F(LibraryRoutesTest, OneScreenFollowsItsThreeRoutes) {
    corewire::CoreBook book = corewire::makeCoreBook("Dune", true, false);
    book.subjects = "[\"Sci-Fi\"]";
    test_support::waitFor(test_support::core().createBook(book));
    _root->settings().setCollectionsEnabled(true);
    _root->window()->resize(1100, 720);
    _root->start(QStringLiteral("/books"));
    QPointer<LibraryScreen> library(libraryAt(QStringLiteral("/books")));
    ASSERT_NE(library, nullptr);
    ShellNavigator& nav = _root->shellNavigator();

    struct Case {
        QString location;
        int tab;
        bool shelf;
    };
    const Case cases[] = {{"/shelves?tag=Sci-Fi", 1, true},
                          {"/collections", 2, false},
                          {"/shelves", 1, false},
                          {"/books", 0, false}};
    for (const Case& c : cases) {
        nav.go(c.location);
        EXPECT_EQ(libraryAt(c.location), library.data()) << c.location.toStdString() << ": the same screen";
        ASSERT_FALSE(library.isNull());
        EXPECT_EQ(library->currentTab(), c.tab) << c.location.toStdString();
        EXPECT_EQ(library->shelfTab() != nullptr, c.shelf) << c.location.toStdString();
    }

    // A tap on a tab replaces the location.
    auto* header = library->findChild<StickyTabsHeader*>(QStringLiteral("libraryHeader"));
    ASSERT_NE(header, nullptr);
    emit header->tabTapped(2);
    EXPECT_EQ(libraryAt(QStringLiteral("/collections")), library.data());
    EXPECT_FALSE(_root->router().canPop()) << "replaced, not pushed";

    // Without the module the location shows the books, in two tabs.
    _root->settings().setCollectionsEnabled(false);
    ASSERT_TRUE(spinUntil([&] { return library && library->tabCount() == 2; }));
    EXPECT_EQ(library->currentTab(), 0);
    nav.go(QStringLiteral("/shelves"));
    EXPECT_EQ(libraryAt(QStringLiteral("/shelves")), library.data());
    nav.go(QStringLiteral("/collections"));
    EXPECT_EQ(libraryAt(QStringLiteral("/collections")), library.data());
    EXPECT_EQ(library->currentTab(), 0);
}

}  // namespace
