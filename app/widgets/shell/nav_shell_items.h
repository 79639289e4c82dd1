#pragma once

// The navigation shell's entries and the rules that pick the highlighted one. Pure values: the
// highlighted entry is computed from the location path on every build and never stored.

#include <QList>
#include <QString>
#include <QStringList>

class ThemeProvider;

namespace nav_shell {

// The switches that decide which entries exist.
struct ModuleSwitches {
    bool canBorrowBooks = true;
    bool canLendBooks = true;
    bool gamesEnabled = true;
    bool memoryGameEnabled = true;
    bool slidingPuzzleEnabled = true;

    static ModuleSwitches from(const ThemeProvider& settings);
    bool loansShown() const { return canBorrowBooks || canLendBooks; }
    bool gamesShown() const { return gamesEnabled && (memoryGameEnabled || slidingPuzzleEnabled); }
};

enum class Layout { Rail, BottomBar, Drawer };

// A window wider than 600 logical pixels uses the rail; exactly 600 does not.
bool usesNavigationRailAt(int windowWidth);
Layout chooseLayout(int windowWidth, bool bottomNavEnabled);

struct NavItem {
    QString route;
    QStringList matchPrefixes;  // empty: the route itself is the prefix
    QString labelKey;
    QString icon;
    bool pendingBadge = false;
};

struct BottomNavItem {
    QString route;
    QStringList matchPrefixes;
    QString icon;
    QString selectedIcon;
    QString labelKey;
    bool pendingBadge = false;
};

struct MoreTile {
    QString route;
    QString icon;
    QString labelKey;
    QStringList selectPrefixes;
};

struct DrawerEntry {
    enum class Kind { Item, Divider, GamesGroup };
    Kind kind = Kind::Item;
    QString route;
    QString icon;
    QString labelKey;
    QList<DrawerEntry> children;  // the games group's items
};

QList<NavItem> buildNavItems(const ModuleSwitches& switches);
// The first entry whose prefixes start the path; -1 when none does.
int calculateSelectedIndex(const QList<NavItem>& items, const QString& path);

QList<BottomNavItem> buildBottomNavItems(const ModuleSwitches& switches);
// The entry's index; items.size() for the More destination; -1 when nothing matches.
int calculateBottomNavIndex(const QList<BottomNavItem>& items, const QString& path);
inline const char* moreLabelKey() { return "nav_more"; }
inline const char* moreIcon() { return "keyboard_control"; }

QList<MoreTile> moreSheetTiles(const ModuleSwitches& switches);
bool moreTileSelected(const MoreTile& tile, const QString& path);

QList<DrawerEntry> buildDrawerEntries(const ModuleSwitches& switches);
// A drawer item is selected by its own route only.
bool drawerItemSelected(const QString& route, const QString& path);
bool gamesGroupActive(const QString& path);

// What tapping a drawer item does on the current path.
enum class DrawerTap { Navigate, ResetMemoryGame, ResetSlidingPuzzle };
DrawerTap drawerTapAction(const QString& route, const QString& path);

}  // namespace nav_shell
