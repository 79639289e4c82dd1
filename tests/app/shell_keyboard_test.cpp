// The shell with the keyboard alone: Tab reaches every rail and bottom-bar destination and Enter
// opens it, arrows and Alt+number move between them, assistive technology sees one named button
// per destination, the drawer takes the focus, keeps Tab inside, closes on Escape and hands the
// focus back, and every control of the app bar is a named button that Enter presses.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell_fakes.h"
#include "support/async_test.h"
#include "models/avatar_config.h"
#include "widgets/shell/app_drawer.h"
#include "widgets/shell/library_rename_dialog.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/nav_destinations.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/tomekin_app_bar.h"

using shell_fakes::FakeNavigator;
using shell_fakes::FakeNotifications;

namespace {

// Each test gets fresh members, so the recordings start empty. Shells are locals of the tests and
// are destroyed before the settings and the navigator they were built with.
class ShellKeyboard : public ::testing::Test {
protected:
    shell_fakes::Settings settings;
    FakeNavigator navigator;
    FakeNotifications notifications;

    // The width picks the layout: 900 gives the rail, 420 the bottom bar, and 500 the drawer once
    // the bottom bar is switched off. Set the navigator's location and the settings first, as the
    // shell is built and refreshed in here.
    std::unique_ptr<ScaffoldWithNav> shellAt(int width, int height = 760) {
        auto shell = std::make_unique<ScaffoldWithNav>(*settings, navigator, shell_fakes::englishLookup());
        shell->resize(width, height);
        shell->show();
        // Without an active window focusWidget() is null, and the tests could not follow the
        // focus.
        QApplication::setActiveWindow(shell.get());
        QApplication::processEvents();
        shell->refresh();
        return shell;
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    // Presses Tab until `target` has the focus; false when a full round never reaches it.
    static bool tabTo(QWidget* window, const QWidget* target) {
        // Returns at once if the target already has the focus. Otherwise at most 60 presses are
        // made, each sent to whatever has the focus then, or to the window when nothing has.
        for (int i = 0; i < 60 && focused() != target; ++i) {
            QTest::keyClick(focused() ? focused() : window, Qt::Key_Tab);
        }
        return focused() == target;
    }

    // The accessible children of a bar: role and name of each.
    static QList<std::pair<QAccessible::Role, QString>> accessibleChildren(QWidget* bar) {
        QList<std::pair<QAccessible::Role, QString>> out;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
        // A widget without an interface gives an empty list, and null children are skipped, so
        // either shows up as a mismatch in the caller's comparison of names.
        if (!iface) return out;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (child) out.append({child->role(), child->text(QAccessible::Name)});
        }
        return out;
    }
};

TEST_F(ShellKeyboard, TabReachesEveryRailDestinationAndEnterOpensIt) {
    auto shell = shellAt(900);
    ASSERT_EQ(shell->layoutKind(), nav_shell::Layout::Rail);
    NavigationRail* rail = shell->rail();
    const QList<nav_shell::NavItem> items = shell->navItems();
    ASSERT_EQ(items.size(), 8);
    // The items and the rail's destinations are read by the same index: the label at i finds the
    // button, and the route at i is what Enter must open.
    for (int i = 0; i < items.size(); ++i) {
        const QString label = shell->rail()->destinations()[i].label;
        // Tab goes on from wherever the focus is; a full round passes every destination.
        QWidget* target = nullptr;
        for (int step = 0; step < 60 && !target; ++step) {
            QTest::keyClick(focused() ? focused() : shell.get(), Qt::Key_Tab);
            // The parent is checked along with the name, because another control in the window
            // could carry the same label.
            if (focused() && focused()->parentWidget() == rail && focused()->accessibleName() == label) target = focused();
        }
        ASSERT_NE(target, nullptr) << "Tab never reaches " << label.toStdString();
        QTest::keyClick(target, Qt::Key_Return);
        // value() gives an empty string for index -1, so a press that navigates nowhere fails the
        // comparison instead of reading out of range. The count below then proves exactly one move
        // per Enter.
        EXPECT_EQ(navigator.goes.value(navigator.goes.size() - 1), items[i].route) << label.toStdString();
        EXPECT_EQ(navigator.goes.size(), i + 1);
    }
    EXPECT_TRUE(navigator.pushes.isEmpty());
}

// The rail is reached through its destinations only: Tab never stops on the area that scrolls it.
TEST_F(ShellKeyboard, TheRailsScrollAreaIsNoTabStop) {
    // The low window leaves less height for the eight destinations than the usual 760.
    auto shell = shellAt(900, 300);
    NavigationRail* rail = shell->rail();
    QScrollArea* area = nullptr;
    // Climbs to the nearest scroll area, since the rail sits inside its viewport and not directly
    // in the area.
    for (QWidget* w = rail->parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(area, nullptr);
    QList<QWidget*> seen;
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(focused() ? focused() : shell.get(), Qt::Key_Tab);
        // A repeated stop is skipped rather than ending the loop, so all 60 presses are made even
        // if the focus lingers somewhere.
        if (!focused() || seen.contains(focused())) continue;
        seen.append(focused());
    }
    EXPECT_FALSE(seen.contains(area));
    // The viewport is a widget of its own and could accept the focus even when the area does not.
    EXPECT_FALSE(seen.contains(area->viewport()));
    // Guards the two checks above, which would also pass if Tab moved nowhere.
    EXPECT_TRUE(seen.contains(rail->button(0)));
}

TEST_F(ShellKeyboard, AssistiveTechnologySeesOneNamedButtonPerDestination) {
    struct Case {
        int width;
        bool rail;
        QStringList names;
    };
    // The rail names all eight destinations. The bottom bar names five and ends with "More", which
    // stands in for Games, Settings and Help.
    const Case cases[] = {
        {900, true, {"Library", "Network", "Loans", "Profile", "Dashboard", "Games", "Settings", "Help"}},
        {420, false, {"Library", "Network", "Loans", "Profile", "Dashboard", "More"}},
    };
    for (const Case& c : cases) {
        auto shell = shellAt(c.width);
        // The two bars are different classes, so one side needs the cast to give the conditional a
        // common type.
        QWidget* bar = c.rail ? static_cast<QWidget*>(shell->rail()) : shell->bottomBar();
        const auto children = accessibleChildren(bar);
        QStringList names;
        for (const auto& [role, name] : children) {
            EXPECT_EQ(role, QAccessible::Button) << name.toStdString();
            names.append(name);
        }
        EXPECT_EQ(names, c.names) << c.width;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), "Navigation") << c.width;
        // The highlighted destination reads as checked, the others not.
        const int selected = c.rail ? shell->rail()->selectedIndex() : shell->bottomBar()->selectedIndex();
        // Relies on accessible children having the order of the destinations, which the comparison
        // of names above has checked.
        for (int i = 0; i < iface->childCount(); ++i) {
            EXPECT_EQ(iface->child(i)->state().checked, i == selected) << c.width << " " << i;
        }
    }
}

TEST_F(ShellKeyboard, ArrowsAndAltNumbersMoveBetweenDestinations) {
    auto shell = shellAt(900);
    NavigationRail* rail = shell->rail();
    ASSERT_TRUE(tabTo(shell.get(), rail->button(0)));
    // The focus goes from 0 down to 1, up to 0, and up again to 7, the last of eight. Moving does
    // not open anything: `goes` holds just the one entry made by Space.
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), rail->button(1));
    QTest::keyClick(focused(), Qt::Key_Up);
    QTest::keyClick(focused(), Qt::Key_Up);
    EXPECT_EQ(focused(), rail->button(7)) << "wraps around";
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_EQ(navigator.goes, QStringList({"/help"}));
    // The numbers count from 1, so Alt+5 means index 4, the dashboard. The focus is still on
    // button 7, which shows that the shortcut does not depend on the focused destination.
    QTest::keyClick(focused(), Qt::Key_5, Qt::AltModifier);
    EXPECT_TRUE(test_support::spinUntil([&] { return navigator.goes.size() == 2; }));
    EXPECT_EQ(navigator.goes.value(1), "/dashboard");
    // Only the part up to the bracket is compared, as the spelling of a shortcut differs between
    // platforms.
    EXPECT_TRUE(rail->button(4)->toolTip().startsWith("Dashboard (")) << rail->button(4)->toolTip().toStdString();
}

TEST_F(ShellKeyboard, TheBottomBarAnswersTheKeyboardToo) {
    navigator.current = "/network";
    auto shell = shellAt(420);
    ASSERT_EQ(shell->layoutKind(), nav_shell::Layout::BottomBar);
    BottomNavBar* bar = shell->bottomBar();
    ASSERT_EQ(bar->buttons().size(), 6);
    ASSERT_TRUE(tabTo(shell.get(), bar->button(0)));
    QTest::keyClick(focused(), Qt::Key_Right);
    EXPECT_EQ(focused(), bar->button(1));
    // Key_Enter is the keypad's key, where other tests press Key_Return. The shell is already at
    // /network, yet choosing it again still calls go().
    QTest::keyClick(focused(), Qt::Key_Enter);
    EXPECT_EQ(navigator.goes, QStringList({"/network"}));
    // End jumps to index 5, the "More" button. That one opens a sheet on the shell instead of
    // navigating.
    QTest::keyClick(focused(), Qt::Key_End);
    EXPECT_EQ(focused(), bar->button(5));
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_NE(ModalBottomSheet::openOn(shell.get()), nullptr) << "More opens its sheet";
}

TEST_F(ShellKeyboard, TheDrawerTakesTheFocusKeepsTabAndGivesItBackOnEscape) {
    // Must precede shellAt(), so that a shell 500 wide comes up with the drawer and not with the
    // bottom bar.
    settings->setBottomNavEnabled(false);
    navigator.current = "/network";
    auto shell = shellAt(500);
    ASSERT_TRUE(shell->hasDrawer());
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // The page is put into the shell before the button is built, because buildDrawerLeading() is
    // handed the page and not the shell.
    shell->setChild(page);
    QToolButton* menu = buildDrawerLeading(page, *settings, shell_fakes::englishLookup());
    ASSERT_NE(menu, nullptr);
    layout->addWidget(menu);
    layout->addStretch();
    // Tab passes over widgets that are not visible, so the button is shown and the layout settled
    // before the focus is moved to it.
    menu->show();
    QApplication::processEvents();
    ASSERT_TRUE(tabTo(shell.get(), menu));
    EXPECT_EQ(menu->accessibleName(), "Open menu");

    QTest::keyClick(menu, Qt::Key_Return);
    AppDrawer* drawer = shell->openDrawerOverlay();
    ASSERT_NE(drawer, nullptr);
    auto* tile = qobject_cast<DrawerTile*>(focused());
    ASSERT_NE(tile, nullptr) << "the drawer has the focus";
    EXPECT_TRUE(tile->isSelected()) << "on the page shown";
    EXPECT_EQ(tile->accessibleName(), "Network");
    // A full round of Tab and more stays among the drawer's items.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        // The cast gives null when nothing has the focus, so losing the focus altogether fails
        // here as well.
        EXPECT_TRUE(qobject_cast<DrawerTile*>(focused()) && drawer->isAncestorOf(focused())) << i;
    }
    // Closing may delete the drawer. The guarded pointer then becomes null, and the check accepts
    // either a deleted or a hidden drawer.
    const QPointer<AppDrawer> closing(drawer);
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_TRUE(!closing || closing->isHidden());
    EXPECT_EQ(focused(), menu) << "the focus goes back to the menu button";

    // Enter on an item navigates, as a tap does.
    QTest::keyClick(menu, Qt::Key_Space);
    // Fetched again, as the earlier pointer may no longer be valid. Space opened it this time, so
    // both keys are covered.
    drawer = shell->openDrawerOverlay();
    ASSERT_NE(drawer, nullptr);
    auto* settingsItem = drawer->findChild<DrawerTile*>("drawerItem:/settings");
    ASSERT_NE(settingsItem, nullptr);
    settingsItem->setFocus(Qt::TabFocusReason);
    QTest::keyClick(settingsItem, Qt::Key_Return);
    // The list holds this single entry, so opening, tabbing through and escaping the drawer did
    // not navigate.
    EXPECT_EQ(navigator.goes, QStringList({"/settings"}));
}

TEST_F(ShellKeyboard, EveryAppBarControlIsANamedButtonThatEnterPresses) {
    settings->setAvatarConfig(AvatarConfig("bottts", "r2").toJson());
    QWidget window;
    window.resize(900, 200);
    auto* layout = new QVBoxLayout(&window);
    AppBarServices services;
    services.settings = settings.provider.get();
    services.navigator = &navigator;
    services.translate = shell_fakes::englishLookup();
    services.notifications = &notifications;
    // Answers at once with a null pixmap, so no image is fetched and no callback arrives after the
    // window is gone.
    services.loadImage = [](const QString&, QObject*, std::function<void(const QPixmap&)> done) { done(QPixmap()); };
    // Set before the bar is built, as the test expects a back button at the head of the Tab order.
    navigator.poppable = true;
    navigator.current = "/books/7";
    auto* bar = new TomekinAppBar(services, {.title = "Book details"}, &window);
    layout->addWidget(bar);
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();

    // Clears any focus given when the window was shown, so the first Tab starts at the beginning
    // of the order.
    if (focused()) focused()->clearFocus();
    // Tab order: back, logo, library name, quick actions, bell, avatar.
    QStringList names;
    QList<QWidget*> reached;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(focused() ? focused() : &window, Qt::Key_Tab);
        // Coming back to a control already seen means the round is complete. The limit of 12 is
        // only a backstop.
        if (!focused() || reached.contains(focused())) break;
        reached.append(focused());
        names.append(focused()->accessibleName());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focused());
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button) << focused()->objectName().toStdString();
    }
    // The third name depends on the settings: the library's own name if there is one, otherwise
    // the default that the settings build.
    EXPECT_EQ(names, (QStringList{"Back", "Go to library", settings->libraryName().isEmpty()
                                                               ? settings->buildDefaultLibraryName()
                                                               : settings->libraryName(),
                                  "Quick actions", "Notifications", "Profile"}));

    struct Case {
        const char* name;
        std::function<bool()> happened;
    };
    // The cases share one window and one navigator, so the recordings add up. The exact
    // comparisons therefore also show that no earlier case caused the move: the bell, for
    // instance, must load its list without pushing a page, or the avatar's check would fail.
    const Case cases[] = {
        {"appBarBack", [&] { return navigator.pops == 1; }},
        {"appBarLogoButton", [&] { return navigator.goes == QStringList{"/books"}; }},
        {"appBarNameButton", [&] { return window.findChild<LibraryRenameDialog*>() != nullptr; }},
        {"notificationBell", [&] { return notifications.loads == 1; }},
        {"appBarAvatar", [&] { return navigator.pushes == QStringList{"/profile"}; }},
    };
    for (const Case& c : cases) {
        // Found by object name, because the accessible names are translated and the library's name
        // varies.
        auto* control = window.findChild<QWidget*>(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Return);
        // The condition captures by reference and is evaluated again on each turn, so an effect
        // that arrives later still counts.
        EXPECT_TRUE(test_support::spinUntil(c.happened)) << c.name;
    }
}

TEST_F(ShellKeyboard, TheBellWithoutANotificationHolderOpensTheNotificationList) {
    QWidget window;
    // `notifications` is deliberately left unset. With a holder, as in the test above, the bell
    // loads the list; without one it has to push /notifications instead.
    AppBarServices services;
    services.settings = settings.provider.get();
    services.navigator = &navigator;
    services.translate = shell_fakes::englishLookup();
    auto* bar = new TomekinAppBar(services, {.title = "Library"}, &window);
    window.resize(900, 80);
    window.show();
    ASSERT_NE(bar->bellButton(), nullptr);
    // Delivered straight to the button, so it does not matter that the bar has no layout around
    // it.
    shell_fakes::click(bar->bellButton());
    EXPECT_TRUE(test_support::spinUntil([&] { return navigator.pushes == QStringList{"/notifications"}; }));
}

}  // namespace
