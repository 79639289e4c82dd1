/*
 * Turns the module switches into the ordered entry lists of the rail, the bottom bar, its More
 * sheet and the drawer, and matches a location path against them by string prefix. The builders
 * and the matchers keep no state between calls, so an index is only meaningful for the list it was
 * computed from: switching loans or games off shifts the entries behind them. Labels are
 * translation keys, left for the caller to translate.
 */
#include "widgets/shell/nav_shell_items.h"

#include "state/theme_provider.h"

namespace nav_shell {
namespace {

// Compares characters, not path segments: "/games" matches "/games/2" and would equally match a
// route named "/gamesroom". An empty list matches nothing.
bool startsWithAny(const QString& path, const QStringList& prefixes) {
    for (const QString& prefix : prefixes) {
        if (path.startsWith(prefix)) return true;
    }
    return false;
}

const QStringList& gamePrefixes() {
    static const QStringList p = {QStringLiteral("/games"), QStringLiteral("/memory-game"),
                                  QStringLiteral("/sliding-puzzle")};
    return p;
}

}  // namespace

// The values are matched to the fields by position. All five are bools, so a changed field order
// would still compile and silently swap switches.
ModuleSwitches ModuleSwitches::from(const ThemeProvider& s) {
    return {s.canBorrowBooks(), s.canLendBooks(), s.gamesEnabled(), s.memoryGameEnabled(), s.slidingPuzzleEnabled()};
}

bool usesNavigationRailAt(int windowWidth) { return windowWidth > 600; }

// Width is decided first: at 601 the bottom bar setting is ignored, while at 600 it chooses
// between the bar and the drawer.
Layout chooseLayout(int windowWidth, bool bottomNavEnabled) {
    if (usesNavigationRailAt(windowWidth)) return Layout::Rail;
    return bottomNavEnabled ? Layout::BottomBar : Layout::Drawer;
}

QList<NavItem> buildNavItems(const ModuleSwitches& sw) {
    QList<NavItem> items;
    items.append({"/books", {"/books", "/shelves", "/collections"}, "library", "book", false});
    items.append({"/network", {"/network", "/contacts", "/peers"}, "nav_network", "people", true});
    if (sw.loansShown()) items.append({"/requests", {"/requests"}, "nav_loans", "swap_horiz", false});
    items.append({"/profile", {}, "profile", "person", false});
    items.append({"/dashboard", {"/dashboard", "/statistics"}, "dashboard", "dashboard", false});
    if (sw.gamesShown()) items.append({"/games", gamePrefixes(), "games_section", "sports_esports", false});
    items.append({"/settings", {"/settings", "/operation-log"}, "nav_settings", "settings", false});
    items.append({"/help", {}, "nav_help", "help_outline", false});
    return items;
}

// The first match wins, so list order matters once prefixes overlap. For example, "/contacts/4"
// fails the books prefixes and returns 1.
int calculateSelectedIndex(const QList<NavItem>& items, const QString& path) {
    for (int i = 0; i < items.size(); ++i) {
        const NavItem& item = items[i];
        const bool selected = item.matchPrefixes.isEmpty() ? path.startsWith(item.route)
                                                           : startsWithAny(path, item.matchPrefixes);
        if (selected) return i;
    }
    // A screen of no entry (feedback, notifications) highlights none rather than the library.
    return -1;
}

QList<BottomNavItem> buildBottomNavItems(const ModuleSwitches& sw) {
    QList<BottomNavItem> items;
    items.append({"/books", {"/books", "/shelves", "/collections"}, "book_outlined", "book", "btm_library", false});
    items.append({"/network", {"/network", "/contacts", "/peers"}, "people_outlined", "people", "btm_network", true});
    if (sw.loansShown()) items.append({"/requests", {"/requests"}, "swap_horiz", "swap_horiz", "btm_loans", false});
    // The prefix is spelled out because calculateBottomNavIndex has no fallback to the route,
    // unlike calculateSelectedIndex; an empty list here would never be highlighted.
    items.append({"/profile", {"/profile"}, "person_outlined", "person", "btm_profile", false});
    items.append({"/dashboard", {"/dashboard", "/statistics"}, "dashboard_outlined", "dashboard", "btm_stats", false});
    return items;
}

int calculateBottomNavIndex(const QList<BottomNavItem>& items, const QString& path) {
    for (int i = 0; i < items.size(); ++i) {
        if (startsWithAny(path, items[i].matchPrefixes)) return i;
    }
    static const QStringList moreTargets = {"/games", "/memory-game", "/sliding-puzzle",
                                            "/settings", "/operation-log", "/help"};
    // More sits right behind the real entries: with loans shown there are five, so "/settings"
    // gives 5, and without loans it gives 4.
    if (startsWithAny(path, moreTargets)) return int(items.size());
    return -1;
}

QList<MoreTile> moreSheetTiles(const ModuleSwitches& sw) {
    QList<MoreTile> tiles;
    if (sw.gamesShown()) tiles.append({"/games", "sports_esports", "games_section", gamePrefixes()});
    tiles.append({"/settings", "settings", "nav_settings", {"/settings"}});
    tiles.append({"/help", "help_outline", "nav_help", {"/help"}});
    return tiles;
}

bool moreTileSelected(const MoreTile& tile, const QString& path) { return startsWithAny(path, tile.selectPrefixes); }

QList<DrawerEntry> buildDrawerEntries(const ModuleSwitches& sw) {
    using Kind = DrawerEntry::Kind;
    auto item = [](const char* route, const char* icon, const char* label) {
        return DrawerEntry{Kind::Item, route, icon, label, {}};
    };
    QList<DrawerEntry> entries;
    entries.append(item("/books", "book", "nav_my_library"));
    entries.append(item("/network", "people", "nav_network"));
    if (sw.loansShown()) entries.append(item("/requests", "swap_horiz", "nav_loans"));
    entries.append(DrawerEntry{Kind::Divider, {}, {}, {}, {}});
    entries.append(item("/profile", "person", "nav_profile"));
    entries.append(item("/dashboard", "dashboard", "nav_dashboard"));
    if (sw.gamesShown()) {
        // The group has no route of its own, and gamesShown() guarantees that at least one of the
        // two children below is added.
        DrawerEntry games{Kind::GamesGroup, {}, "sports_esports", "games_section", {}};
        if (sw.memoryGameEnabled) games.children.append(item("/memory-game", "auto_stories", "memory_game_title"));
        if (sw.slidingPuzzleEnabled) games.children.append(item("/sliding-puzzle", "grid_view", "sliding_puzzle_title"));
        entries.append(games);
    }
    entries.append(item("/settings", "settings", "nav_settings"));
    entries.append(item("/help", "help_outline", "nav_help"));
    return entries;
}

// Any path starts with an empty string, so without the first test the entries that have no route
// would count as selected.
bool drawerItemSelected(const QString& route, const QString& path) { return !route.isEmpty() && path.startsWith(route); }

bool gamesGroupActive(const QString& path) { return startsWithAny(path, gamePrefixes()); }

// A reset needs both the game's own item and a path already inside that game: tapping
// "/memory-game" on "/memory-game/play" resets it, on "/books" it navigates.
DrawerTap drawerTapAction(const QString& route, const QString& path) {
    if (route == QLatin1String("/memory-game") && path.startsWith(route)) return DrawerTap::ResetMemoryGame;
    if (route == QLatin1String("/sliding-puzzle") && path.startsWith(route)) return DrawerTap::ResetSlidingPuzzle;
    return DrawerTap::Navigate;
}

}  // namespace nav_shell
