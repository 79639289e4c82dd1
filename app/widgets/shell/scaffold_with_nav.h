#pragma once

// The frame around every routed screen: a navigation rail on the left when the window is wider
// than 600 logical pixels, else a bottom bar with a "More" sheet (setting bottomNavEnabled) or a
// side drawer opened from the main screens' menu button. Above the page sits the flash-message
// bar slot. The highlighted entry follows the navigator's location on every refresh.

#include <functional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "theme/theme_data.h"
#include "utils/translation_lookup.h"
#include "widgets/shell/nav_shell_items.h"
#include "widgets/shell/tomekin_app_bar.h"

class AppDrawer;
class BottomNavBar;
class NavDestinationBar;
class NavigationRail;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ShellNavigator;
class ThemeProvider;

class ScaffoldWithNav final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScaffoldWithNav)

public:
    ScaffoldWithNav(ThemeProvider& settings, ShellNavigator& navigator, TranslateFn translate,
                    QWidget* parent = nullptr);
    ~ScaffoldWithNav() override;

    // The page the route hands over; the scaffold keeps earlier pages (hidden) until their owner
    // deletes them.
    void setChild(QWidget* page);
    QWidget* child() const;
    // The flash-message bar above the page (its property "applyTopInset" is kept up to date).
    void setFlashBar(QWidget* bar);
    QWidget* flashBar() const { return _flashBar; }
    bool flashBarAppliesTopInset() const;
    void setPendingRequestCount(int count);

    // Rebuilds for the navigator's current location (the router calls it after every move).
    void refresh();

    nav_shell::Layout layoutKind() const { return _layout; }
    bool hasDrawer() const { return _layout == nav_shell::Layout::Drawer; }
    void openDrawer();
    AppDrawer* openDrawerOverlay() const;
    void openMoreSheet();

    NavigationRail* rail() const { return _rail; }
    BottomNavBar* bottomBar() const { return _bottomBar; }
    QWidget* railArea() const;
    const QList<nav_shell::NavItem>& navItems() const { return _navItems; }
    const QList<nav_shell::BottomNavItem>& bottomNavItems() const { return _bottomItems; }
    const ThemeData& theme() const { return _theme; }

    // The shell around `context`, if any.
    static ScaffoldWithNav* of(QWidget* context);

    // What the app bars of the pages inside this shell are built with: the shell's settings,
    // navigator and lookup, plus what the root handed over (notifications, rename hooks...).
    AppBarServices appBarServices() const;
    void setAppBarServices(AppBarServices services);

signals:
    // The navigation switched between rail, bottom bar and drawer (the menu button comes or goes).
    void layoutChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onRailTapped(int index);
    void onBottomTapped(int index);
    void onDrawerItem(const QString& route);
    // Keeps the keyboard on the navigation across the shell that the move builds.
    void handFocusOn(const NavDestinationBar* bar, int index, const QString& route);
    void takeHandedFocus();
    int windowWidth() const;
    QString currentPath() const;

    ThemeProvider& _settings;
    ShellNavigator& _navigator;
    TranslateFn _translate;
    ThemeData _theme;
    nav_shell::Layout _layout = nav_shell::Layout::Rail;
    QList<nav_shell::NavItem> _navItems;
    QList<nav_shell::BottomNavItem> _bottomItems;
    int _pending = 0;
    AppBarServices _appBarServices;

    QScrollArea* _railScroll = nullptr;
    NavigationRail* _rail = nullptr;
    QWidget* _railDivider = nullptr;
    QVBoxLayout* _content = nullptr;
    QWidget* _flashSlot = nullptr;
    QPointer<QWidget> _flashBar;
    QStackedWidget* _pages = nullptr;
    BottomNavBar* _bottomBar = nullptr;
    QPointer<AppDrawer> _drawer;
    QPointer<QWidget> _watchedWindow;
};

// True exactly when the window around `context` is wider than 600 logical pixels.
bool usesNavigationRail(const QWidget* context);
// The menu button main screens put in their app bar: none with the rail or the bottom bar;
// otherwise a white menu icon that opens the shell's drawer.
QToolButton* buildDrawerLeading(QWidget* context, const ThemeProvider& settings, const TranslateFn& translate);
