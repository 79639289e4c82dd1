// The whole window over the real core: the navigation shell around the library, moves through
// the shell, and the settings' theme made the application's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QTemporaryDir>

#include "config/startup_sequence.h"
#include "corewire/records/core_book.h"
#include "navigation/router.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/library_screen.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/shell/nav_destinations.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_navigator.h"
#include "support/test_core.h"

namespace {

// The cases drive `_root`, which the base fixture supplies, and read the outcome back from the
// widgets: libraryAt() waits for a location and finds the page, and the other helpers turn what it
// shows into plain lists and strings to compare.
class AppIntegrationTest : public startup_test::NativeAppTest {
protected:
    // Writes straight to the core, past the interface, and waits for the write to end. The test
    // calls it before start(), so the list's first load already finds the books.
    static void addBook(const char* title, const QStringList& subjects = {}) {
        corewire::CoreBook book = corewire::makeCoreBook(title, true, false);
        if (!subjects.isEmpty()) {
            // The core's field takes the subjects as the text of a compact JSON array, so
            // {"Sci-Fi"} is stored as ["Sci-Fi"]. Without subjects the field keeps what
            // makeCoreBook() gave it.
            book.subjects =
                QJsonDocument(QJsonArray::fromStringList(subjects)).toJson(QJsonDocument::Compact).toStdString();
        }
        test_support::waitFor(test_support::core().createBook(book));
    }

    // The shell and the library it hosts once the router shows `location` and the list loaded.
    std::pair<ScaffoldWithNav*, LibraryScreen*> libraryAt(const QString& location) {
        Router& router = _root->router();
        // A location that is not reached in time gives two null pointers; the later returns keep
        // the scaffold, so a caller can tell which stage failed.
        if (!test_support::spinUntil([&] { return router.location() == location; })) return {};
        auto* scaffold = qobject_cast<ScaffoldWithNav*>(router.currentPage());
        auto* library = scaffold ? qobject_cast<LibraryScreen*>(scaffold->child()) : nullptr;
        if (!library || library != router.currentScreen()) return {scaffold, nullptr};
        // A shelf location fills its own tab, so that list is the one to wait for; without a shelf
        // it is the books tab.
        BookListScreen* list = library->shelfTab() ? library->shelfTab() : library->booksTab();
        if (!test_support::spinUntil([&] { return !list->isLoading(); })) return {scaffold, nullptr};
        return {scaffold, library};
    }

    // Sorted, so a comparison does not depend on the order of the list. Duplicates stay in, so a
    // book shown twice fails it.
    static QStringList titles(const BookListScreen& list) {
        QStringList out;
        for (int r = 0; r < list.model()->rowCount(); ++r) out << list.model()->index(r).data().toString();
        out.sort();
        return out;
    }

    static QStringList railRoutes(const ScaffoldWithNav& scaffold) {
        QStringList routes;
        for (const nav_shell::NavItem& item : scaffold.navItems()) routes << item.route;
        return routes;
    }

    // Relies on the rail's destinations and navItems() having the same order. An index outside the
    // items gives an empty string, which fails the comparison instead of reading past the end.
    static QString selectedRailRoute(const ScaffoldWithNav& scaffold) {
        const int index = scaffold.rail()->selectedIndex();
        return index >= 0 && index < scaffold.navItems().size() ? scaffold.navItems()[index].route : QString();
    }

};

TEST_F(AppIntegrationTest, TheShellHostsTheLibraryAndMovesToAShelf) {
    addBook("Dune", {QStringLiteral("Sci-Fi")});
    addBook("Emma");
    _root->window()->resize(1100, 720);
    _root->start(QStringLiteral("/books"));

    auto [scaffold, library] = libraryAt(QStringLiteral("/books"));
    ASSERT_NE(scaffold, nullptr);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(_root->window()->isVisible());
    EXPECT_EQ(scaffold->layoutKind(), nav_shell::Layout::Rail);
    EXPECT_EQ(selectedRailRoute(*scaffold), QStringLiteral("/books"));
    EXPECT_EQ(library->currentTab(), 0);
    EXPECT_EQ(titles(*library->booksTab()), (QStringList{"Dune", "Emma"}));
    const QImage shot = test_support::saveScreenshot(*_root->window(), QStringLiteral("app_window_books"));
    EXPECT_FALSE(test_support::isBlank(shot));

    // The entries follow the module switches.
    ASSERT_TRUE(railRoutes(*scaffold).contains(QStringLiteral("/games")));
    // "/games" was asserted present just before, so its absence now comes from the switch. No
    // events are processed in between: the entries have to be current once the setter returns.
    _root->settings().setGamesEnabled(false);
    EXPECT_FALSE(railRoutes(*scaffold).contains(QStringLiteral("/games")));
    EXPECT_EQ(scaffold->rail()->destinations().size(), scaffold->navItems().size());

    _root->shellNavigator().go(QStringLiteral("/shelves?tag=Sci-Fi"));
    auto [shelfScaffold, shelf] = libraryAt(QStringLiteral("/shelves?tag=Sci-Fi"));
    ASSERT_NE(shelfScaffold, nullptr);
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(_root->shellNavigator().location(), QStringLiteral("/shelves?tag=Sci-Fi"));
    // The shelves belong to the library entry.
    EXPECT_EQ(selectedRailRoute(*shelfScaffold), QStringLiteral("/books"));
    EXPECT_EQ(shelf->currentTab(), 1);
    ASSERT_NE(shelf->shelfTab(), nullptr);
    // Emma was added without subjects, so her absence shows that the tag filters the list.
    EXPECT_EQ(titles(*shelf->shelfTab()), QStringList{"Dune"});
    test_support::saveScreenshot(*_root->window(), QStringLiteral("app_window_shelf"));
}

TEST_F(AppIntegrationTest, TheApplicationWearsTheSettingsThemeFromTheStartAndAfterAChange) {
    ThemeProvider& settings = _root->settings();
    // A lambda, so that each use reads the palette anew; a stored colour would still be the old
    // one after the change.
    const auto windowColour = [] { return QApplication::palette().color(QPalette::Window); };
    EXPECT_EQ(windowColour(), buildThemeData(settings.themeStyle(), settings.bannerColor()).palette().color(QPalette::Window));
    EXPECT_EQ(ThemeData::current().themeId, buildThemeData(settings.themeStyle(), settings.bannerColor()).themeId);

    // Picks a style that differs from the current one, whatever the settings start with: "dark"
    // gives "default", anything else gives "dark".
    const QString other = settings.themeStyle() == QLatin1String("dark") ? QStringLiteral("default") : QStringLiteral("dark");
    settings.setThemeStyle(other);
    EXPECT_EQ(ThemeData::current().themeId, buildThemeData(settings.themeStyle(), settings.bannerColor()).themeId);
    EXPECT_EQ(windowColour(), buildThemeData(settings.themeStyle(), settings.bannerColor()).palette().color(QPalette::Window));
}

}  // namespace
