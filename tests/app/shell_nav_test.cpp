// The navigation shell: which layout a width gives, which entries the switches show, which entry
// a path highlights, and what taps on the rail, the bottom bar, the More sheet and the drawer do.

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include "shell_fakes.h"
#include "support/async_test.h"
#include "widgets/shell/app_drawer.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/nav_destinations.h"
#include "widgets/shell/nav_more_sheet.h"
#include "widgets/shell/nav_shell_items.h"
#include "widgets/shell/scaffold_with_nav.h"

using namespace nav_shell;
using shell_fakes::FakeNavigator;

namespace {

// The rail and the bottom bar have separate item types, hence one overload for each. Both keep the
// order of the list, so comparing their results checks the order of the entries as well as their
// presence.
QStringList routes(const QList<NavItem>& items) {
    QStringList out;
    for (const auto& i : items) out.append(i.route);
    return out;
}

QStringList routes(const QList<BottomNavItem>& items) {
    QStringList out;
    for (const auto& i : items) out.append(i.route);
    return out;
}

// Flattens the drawer into one comparable list: a divider becomes "|", a games group becomes
// "games[" plus its children's routes joined by commas, and any other kind gives its own route. A
// group with two children reads "games[/memory-game,/sliding-puzzle]". The group's own route is
// not looked at.
QStringList drawerRoutes(const QList<DrawerEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) {
        if (e.kind == DrawerEntry::Kind::Divider) out.append("|");
        else if (e.kind == DrawerEntry::Kind::GamesGroup) {
            QStringList children;
            for (const auto& c : e.children) children.append(c.route);
            out.append("games[" + children.join(",") + "]");
        } else out.append(e.route);
    }
    return out;
}

// Pins both sides of the breakpoint. The rail needs more than 600, whatever the setting says; at
// 600 and below the setting decides, so 600 with the bottom bar on gives BottomBar and 600 with it
// off gives Drawer.
TEST(ShellLayout, WidthAndSettingChooseTheNavigation) {
    struct Case {
        int width;
        bool bottomNav;
        Layout layout;
    };
    const Case cases[] = {
        {601, true, Layout::Rail},  {601, false, Layout::Rail},      {600, true, Layout::BottomBar},
        {599, true, Layout::BottomBar}, {600, false, Layout::Drawer}, {320, false, Layout::Drawer},
    };
    // The width and the setting are added to the message because a failure inside the loop would
    // not otherwise say which row it came from.
    for (const Case& c : cases) EXPECT_EQ(chooseLayout(c.width, c.bottomNav), c.layout) << c.width << " " << c.bottomNav;
}

// The requests entry stays while borrowing or lending is on, and the games entry needs the games
// switch plus at least one game. The "lending only" row therefore keeps /requests, and "games on
// without a game" drops /games everywhere.
TEST(ShellEntries, SwitchesDecideTheEntries) {
    struct Case {
        const char* what;
        // The flags are given by position: borrowing, lending, games as a whole, the memory game,
        // the sliding puzzle. {true, true, true, false, true} thus leaves out the memory game
        // alone, and the drawer's group shrinks to games[/sliding-puzzle].
        ModuleSwitches sw;
        // In each row the bottom list followed by the More list equals the rail's list, in the
        // same order: 5 + 3 = 8 with everything on. The drawer has a divider before /profile and a
        // group in place of /games. A new entry has to be added to these lists together.
        QStringList rail, bottom, more, drawer;
    };
    const Case cases[] = {
        {"everything on", {true, true, true, true, true},
         {"/books", "/network", "/requests", "/profile", "/dashboard", "/games", "/settings", "/help"},
         {"/books", "/network", "/requests", "/profile", "/dashboard"},
         {"/games", "/settings", "/help"},
         {"/books", "/network", "/requests", "|", "/profile", "/dashboard", "games[/memory-game,/sliding-puzzle]", "/settings", "/help"}},
        {"no loans either way", {false, false, true, true, true},
         {"/books", "/network", "/profile", "/dashboard", "/games", "/settings", "/help"},
         {"/books", "/network", "/profile", "/dashboard"},
         {"/games", "/settings", "/help"},
         {"/books", "/network", "|", "/profile", "/dashboard", "games[/memory-game,/sliding-puzzle]", "/settings", "/help"}},
        {"lending only", {false, true, false, true, true},
         {"/books", "/network", "/requests", "/profile", "/dashboard", "/settings", "/help"},
         {"/books", "/network", "/requests", "/profile", "/dashboard"},
         {"/settings", "/help"},
         {"/books", "/network", "/requests", "|", "/profile", "/dashboard", "/settings", "/help"}},
        {"games on without a game", {true, true, true, false, false},
         {"/books", "/network", "/requests", "/profile", "/dashboard", "/settings", "/help"},
         {"/books", "/network", "/requests", "/profile", "/dashboard"},
         {"/settings", "/help"},
         {"/books", "/network", "/requests", "|", "/profile", "/dashboard", "/settings", "/help"}},
        {"only the puzzle", {true, true, true, false, true},
         {"/books", "/network", "/requests", "/profile", "/dashboard", "/games", "/settings", "/help"},
         {"/books", "/network", "/requests", "/profile", "/dashboard"},
         {"/games", "/settings", "/help"},
         {"/books", "/network", "/requests", "|", "/profile", "/dashboard", "games[/sliding-puzzle]", "/settings", "/help"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(routes(buildNavItems(c.sw)), c.rail) << c.what;
        EXPECT_EQ(routes(buildBottomNavItems(c.sw)), c.bottom) << c.what;
        QStringList more;
        for (const auto& t : moreSheetTiles(c.sw)) more.append(t.route);
        EXPECT_EQ(more, c.more) << c.what;
        EXPECT_EQ(drawerRoutes(buildDrawerEntries(c.sw)), c.drawer) << c.what;
    }
}

// The rail and the bottom bar light the entry a sub-screen belongs to, while the drawer is
// stricter: /shelves lights /books in both bars but nothing in the drawer. /books/42 lies below
// the drawer's own route and does light it.
TEST(ShellEntries, HighlightedEntryByPath) {
    struct Case {
        const char* path;
        QString rail;      // route of the highlighted rail entry, or empty
        QString bottom;    // route, or "more", or empty
        // May be empty although the bottom bar lights More: /operation-log belongs to settings,
        // yet no tile of the sheet is selected for it.
        QString moreTile;  // the selected More tile, or empty
        QString drawer;    // the selected drawer item, or empty
    };
    const Case cases[] = {
        {"/books/42", "/books", "/books", "", "/books"},
        {"/shelves", "/books", "/books", "", ""},
        {"/collections/7", "/books", "/books", "", ""},
        {"/statistics", "/dashboard", "/dashboard", "", ""},
        {"/operation-log", "/settings", "more", "", ""},
        {"/network-search", "/network", "/network", "", "/network"},
        {"/peers/3/books", "/network", "/network", "", ""},
        // Screens of no entry highlight none.
        {"/hangman", "", "", "", ""},
        {"/notifications", "", "", "", ""},
        {"/feedback", "", "", "", ""},
        {"/memory-game", "/games", "more", "/games", "/memory-game"},
        {"/settings/migration-wizard", "/settings", "more", "/settings", "/settings"},
        {"/help", "/help", "more", "/help", "/help"},
        {"/profile", "/profile", "/profile", "", "/profile"},
        {"/requests", "/requests", "/requests", "", "/requests"},
    };
    // The default value has to mean that all modules are on. The rows for /requests and
    // /memory-game, and the dashboard's index 4 at the end, depend on it.
    const ModuleSwitches all;
    const QList<NavItem> rail = buildNavItems(all);
    const QList<BottomNavItem> bottom = buildBottomNavItems(all);
    for (const Case& c : cases) {
        // A negative index means that no entry is lit, so it has to be ruled out before the list
        // is indexed.
        const int r = calculateSelectedIndex(rail, c.path);
        EXPECT_EQ(r < 0 ? QString() : rail[r].route, c.rail) << c.path;
        const int b = calculateBottomNavIndex(bottom, c.path);
        // The index has three meanings: negative for none, the size of the list for the More
        // button, which is not an item of the list, and otherwise an item. With five items /help
        // gives 5, so the size has to be tested before indexing.
        EXPECT_EQ(b < 0 ? QString() : b == bottom.size() ? QString("more") : bottom[b].route, c.bottom) << c.path;
        QString tile;
        for (const auto& t : moreSheetTiles(all)) {
            if (moreTileSelected(t, c.path)) tile = t.route;
        }
        EXPECT_EQ(tile, c.moreTile) << c.path;
        QString drawer;
        for (const char* route : {"/books", "/network", "/requests", "/profile", "/dashboard", "/memory-game",
                                  "/sliding-puzzle", "/settings", "/help"}) {
            // The first route that matches is kept and later matches are ignored, whereas the loop
            // over the More tiles above keeps the last one.
            if (drawerItemSelected(route, c.path) && drawer.isEmpty()) drawer = route;
        }
        EXPECT_EQ(drawer, c.drawer) << c.path;
    }
    // Without loans the later indices shift down by one.
    const QList<NavItem> noLoans = buildNavItems({false, false, true, true, true});
    // Without /requests the rail begins /books, /network, /profile, /dashboard, which puts the
    // dashboard at 3; with it the dashboard is at 4.
    EXPECT_EQ(calculateSelectedIndex(noLoans, "/dashboard"), 3);
    EXPECT_EQ(calculateSelectedIndex(rail, "/dashboard"), 4);
}

// A tap resets a game only when the current path belongs to the tapped game, deeper paths such as
// /sliding-puzzle/board included. Tapping one game while the other is open navigates, and so does
// tapping /books on /books.
TEST(ShellEntries, DrawerTapsOnTheOpenGameResetIt) {
    struct Case {
        const char* route;
        const char* path;
        DrawerTap action;
    };
    const Case cases[] = {
        {"/memory-game", "/memory-game", DrawerTap::ResetMemoryGame},
        {"/sliding-puzzle", "/sliding-puzzle/board", DrawerTap::ResetSlidingPuzzle},
        {"/memory-game", "/sliding-puzzle", DrawerTap::Navigate},
        {"/books", "/books", DrawerTap::Navigate},
    };
    for (const Case& c : cases) EXPECT_EQ(drawerTapAction(c.route, c.path), c.action) << c.route << " " << c.path;
}

// The settings and the navigator are members, so they are new for each test and outlive the shell
// that a test body holds. Tests steer the shell through them and read the recorded navigation
// back.
class ShellWidget : public ::testing::Test {
protected:
    shell_fakes::Settings settings;
    FakeNavigator navigator;

    // Builds a shown shell of the given width. Settings that choose the layout are set before the
    // call where a test needs a certain layout from the start. Showing matters because isVisible()
    // is false for the parts of a hidden window, and the events are processed so that the size has
    // taken effect.
    std::unique_ptr<ScaffoldWithNav> shellAt(int width, int height = 700) {
        auto shell = std::make_unique<ScaffoldWithNav>(*settings, navigator, shell_fakes::englishLookup());
        shell->resize(width, height);
        shell->show();
        QApplication::processEvents();
        // The highlight comes from the navigator's current path. Tests change that path by plain
        // assignment, so they call refresh() again after each change.
        shell->refresh();
        return shell;
    }
};

// Each row expects exactly one of the three kinds of navigation, so a layout that leaves a second
// one visible fails too.
TEST_F(ShellWidget, RailAboveSixHundredElseBottomBarOrDrawer) {
    struct Case {
        int width;
        bool bottomNav;
        bool rail, bottom, drawer;
    };
    const Case cases[] = {
        {601, true, true, false, false},
        {599, true, false, true, false},
        {600, false, false, false, true},
    };
    for (const Case& c : cases) {
        settings->setBottomNavEnabled(c.bottomNav);
        auto shell = shellAt(c.width);
        EXPECT_EQ(shell->railArea()->isVisible(), c.rail) << c.width;
        EXPECT_EQ(shell->bottomBar()->isVisible(), c.bottom) << c.width;
        EXPECT_EQ(shell->hasDrawer(), c.drawer) << c.width;
        // The inset at the top is left to the flash bar in both layouts without a rail.
        EXPECT_EQ(shell->flashBarAppliesTopInset(), !c.rail);
        QWidget page;
        // The builder returns null where the shell has no drawer. The pointer is declared after
        // the shell, so the button is destroyed first; in the opposite order a button parented to
        // the shell would be deleted twice.
        std::unique_ptr<QToolButton> menu(buildDrawerLeading(shell.get(), *settings, shell_fakes::englishLookup()));
        EXPECT_EQ(menu != nullptr, c.drawer) << c.width;
        if (menu) {
            EXPECT_EQ(menu->toolTip(), "Open menu");
        }
    }
}

// No refresh() is called here: the resize alone has to switch the layout, in both directions. 599
// and 601 lie on either side of the breakpoint.
TEST_F(ShellWidget, ResizingAcrossTheBreakpointSwitchesLayouts) {
    auto shell = shellAt(800);
    EXPECT_EQ(shell->layoutKind(), Layout::Rail);
    shell->resize(599, 700);
    QApplication::processEvents();
    EXPECT_EQ(shell->layoutKind(), Layout::BottomBar);
    shell->resize(601, 700);
    QApplication::processEvents();
    EXPECT_EQ(shell->layoutKind(), Layout::Rail);
}

// Neither refresh() nor event processing follows the two setters, so the shell has to rebuild its
// entries within the setter calls and look up the highlight anew.
TEST_F(ShellWidget, SwitchingAModuleChangesTheEntriesAtOnce) {
    auto shell = shellAt(800);
    navigator.current = "/dashboard";
    shell->refresh();
    ASSERT_EQ(shell->rail()->destinations().size(), 8);
    EXPECT_EQ(shell->rail()->selectedIndex(), 4);
    settings->setCanBorrowBooks(false);
    // Requests disappear only with this second switch, since either direction of lending keeps the
    // entry. Eight entries become seven, the dashboard moves from 4 to 3, and Profile takes place
    // 2.
    settings->setCanLendBooks(false);
    EXPECT_EQ(shell->rail()->destinations().size(), 7);
    EXPECT_EQ(shell->rail()->selectedIndex(), 3) << "the dashboard entry moved up";
    EXPECT_EQ(shell->rail()->destinations()[2].label, "Profile");
}

TEST_F(ShellWidget, RailTapsReplaceTheLocation) {
    auto shell = shellAt(800);
    NavigationRail* rail = shell->rail();
    // Counting from 0 the rail reads books, network, requests, profile, dashboard, games,
    // settings, help, so 6 is settings. The tap must be recorded as a go and not as a push.
    shell_fakes::click(rail, rail->destinationRect(6).center());
    EXPECT_EQ(navigator.goes, QStringList({"/settings"}));
    EXPECT_TRUE(navigator.pushes.isEmpty());
}

// Feedback and notifications belong to no entry: nothing is highlighted, in either bar.
TEST_F(ShellWidget, AScreenOfNoEntryHighlightsNone) {
    for (const int width : {800, 599}) {
        auto shell = shellAt(width);
        // The two bars have different types, so one side is cast to their common base to give the
        // conditional expression a single type.
        NavDestinationBar* bar = width > 600 ? static_cast<NavDestinationBar*>(shell->rail()) : shell->bottomBar();
        for (const char* path : {"/feedback", "/notifications"}) {
            navigator.current = QString::fromLatin1(path);
            shell->refresh();
            EXPECT_EQ(bar->selectedIndex(), -1) << path << " " << width;
            // The index and the checked state of the buttons are tested separately, because a
            // button could stay checked after the index went to -1.
            for (int i = 0; i < bar->destinations().size(); ++i) EXPECT_FALSE(bar->button(i)->isChecked()) << path << " " << i;
        }
        // Having no highlight must not stick: the next path that belongs to an entry lights it
        // again.
        navigator.current = QStringLiteral("/books/7");
        shell->refresh();
        EXPECT_EQ(bar->selectedIndex(), 0) << width;
    }
}

// A count of 0 gives an empty label, and 150 is written out in full instead of being shortened to
// something like "99+".
TEST_F(ShellWidget, PendingBadgeShowsTheCountWithoutCap) {
    auto shell = shellAt(800);
    struct Case {
        int count;
        const char* label;
    };
    for (const Case& c : {Case{0, ""}, Case{3, "3"}, Case{150, "150"}}) {
        shell->setPendingRequestCount(c.count);
        EXPECT_EQ(NavDestinationBar::badgeLabel(shell->rail()->badgeCount()), c.label);
    }
    // Entry 1 is the network entry, the one that carries the badge.
    EXPECT_TRUE(shell->rail()->destinations()[1].showsBadge);
    EXPECT_FALSE(shell->rail()->destinations()[0].showsBadge);
}

TEST_F(ShellWidget, MoreOpensTheSheetAndItsTilesNavigate) {
    navigator.current = "/operation-log";
    auto shell = shellAt(420, 760);
    BottomNavBar* bar = shell->bottomBar();
    // The bar adds its More button after the five items, so it has six destinations and More sits
    // at index 5.
    ASSERT_EQ(bar->destinations().size(), 6);
    EXPECT_EQ(bar->selectedIndex(), 5) << "More is highlighted";
    shell_fakes::click(bar, bar->destinationRect(5).center());
    ModalBottomSheet* sheet = ModalBottomSheet::openOn(shell.get());
    ASSERT_NE(sheet, nullptr);
    auto* more = sheet->findChild<NavMoreSheet*>();
    ASSERT_NE(more, nullptr);
    ASSERT_EQ(more->tiles().size(), 3);
    for (DrawerTile* tile : more->tiles()) EXPECT_FALSE(tile->isSelected()) << "operation log selects no tile";
    // A tile's object name is a prefix followed by its route, which keeps the lookup independent
    // of the translated label.
    DrawerTile* help = more->findChild<DrawerTile*>("moreTile:/help");
    ASSERT_NE(help, nullptr);
    shell_fakes::click(help);
    EXPECT_EQ(navigator.goes, QStringList({"/help"}));
    // The sheet may need several turns of the event loop to close. The next click goes to the bar
    // underneath, so the test waits until the sheet is gone.
    EXPECT_TRUE(test_support::spinUntil([&] { return ModalBottomSheet::openOn(shell.get()) == nullptr; }));
    shell_fakes::click(bar, bar->destinationRect(0).center());
    EXPECT_EQ(navigator.goes.last(), "/books");
}

TEST_F(ShellWidget, DrawerHighlightsByOwnRouteAndStaysOnTheOpenGame) {
    settings->setBottomNavEnabled(false);
    navigator.current = "/memory-game";
    auto shell = shellAt(500);
    shell->openDrawer();
    AppDrawer* drawer = shell->openDrawerOverlay();
    ASSERT_NE(drawer, nullptr);
    // The games group starts open because the current path is one of its children; for /shelves
    // further down it starts closed.
    EXPECT_TRUE(drawer->gamesExpanded());
    DrawerTile* memory = drawer->findChild<DrawerTile*>("drawerItem:/memory-game");
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(memory->isSelected());
    shell_fakes::click(memory);
    // The tapped game is already open, so the tap must not navigate.
    EXPECT_TRUE(navigator.goes.isEmpty());

    navigator.current = "/shelves";
    shell->refresh();
    // Waiting for the old overlay to go ensures that the pointer fetched after reopening belongs
    // to a new drawer. The earlier tile pointers must not be used from here on.
    EXPECT_TRUE(test_support::spinUntil([&] { return shell->openDrawerOverlay() == nullptr; }));
    shell->openDrawer();
    drawer = shell->openDrawerOverlay();
    ASSERT_NE(drawer, nullptr);
    for (DrawerTile* tile : drawer->tiles()) EXPECT_FALSE(tile->isSelected()) << tile->label().toStdString();
    EXPECT_FALSE(drawer->gamesExpanded());
    shell_fakes::click(drawer->findChild<DrawerTile*>("drawerItem:/network"));
    EXPECT_EQ(navigator.goes, QStringList({"/network"}));
}

}  // namespace

#include "widgets/shell/shell_text_keys.h"

namespace {

TEST(ShellTexts, EveryLookedUpKeyHasAnEnglishText) {
    const QStringList keys = shell_keys::all();
    // The lower bound keeps the loop below from passing on an empty or truncated list of keys.
    EXPECT_GE(keys.size(), 45);
    for (const QString& key : keys) EXPECT_TRUE(shell_fakes::english().contains(key)) << key.toStdString();
}

}  // namespace
