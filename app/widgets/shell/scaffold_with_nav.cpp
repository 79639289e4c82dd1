/*
 * Lays out the shell's frame, a row of rail, divider and page column with the bottom bar
 * underneath, and decides which kind of navigation is visible. The hub is refresh, reached from
 * the constructor, from settings changes and from width changes that alter the layout; it derives
 * theme, entry lists and layout again from the settings and the navigator. Taps arrive as indexes
 * into those lists and leave as navigator moves. Since a move can bring a new shell, the focused
 * route waits in a static variable until the next shell is shown and picks it up.
 */
#include "widgets/shell/scaffold_with_nav.h"

#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "theme/theme_registry.h"
#include "widgets/shell/app_drawer.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/nav_destinations.h"
#include "widgets/shell/nav_more_sheet.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/shell_text_keys.h"

namespace {

// The route whose destination had the keyboard focus when it was activated: the router builds a
// new shell for the new location, and that shell gives the focus back to the same destination.
QString& handedFocusRoute() {
    // Static, so the value outlives the shell that wrote it. An empty string means that no focus
    // is waiting to be taken over.
    static QString route;
    return route;
}

}  // namespace

ScaffoldWithNav::ScaffoldWithNav(ThemeProvider& settings, ShellNavigator& navigator, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _settings(settings), _navigator(navigator), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("rootScaffold"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch of 1 gives the row whatever height the bottom bar, added last without stretch,
    // does not use.
    outer->addLayout(row, 1);

    _railScroll = new QScrollArea(this);
    _railScroll->setObjectName(QStringLiteral("navigationRailArea"));
    _railScroll->setFrameShape(QFrame::NoFrame);
    _railScroll->setWidgetResizable(true);
    _railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rail is exactly as wide as its entries: a bar would cover them. The wheel still scrolls.
    _railScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _railScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Its entries take the keyboard; the area itself would be a Tab stop that shows nothing.
    _railScroll->setFocusPolicy(Qt::NoFocus);
    _rail = new NavigationRail(_railScroll);
    _rail->setObjectName(QStringLiteral("navigationRail"));
    _railScroll->setWidget(_rail);
    row->addWidget(_railScroll);

    _railDivider = new QWidget(this);
    _railDivider->setObjectName(QStringLiteral("navigationRailDivider"));
    _railDivider->setFixedWidth(1);
    // A plain child widget leaves its background unpainted by default. With this flag it fills
    // itself with the palette's Window colour, which refresh sets to the divider colour.
    _railDivider->setAutoFillBackground(true);
    row->addWidget(_railDivider);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("shellContent"));
    _content = new QVBoxLayout(content);
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(0);
    _flashSlot = new QWidget(content);
    _flashSlot->setObjectName(QStringLiteral("flashBarSlot"));
    auto* flashLayout = new QVBoxLayout(_flashSlot);
    flashLayout->setContentsMargins(0, 0, 0, 0);
    // Added without stretch, so the slot takes only the height its bar needs and the page stack
    // below gets the rest.
    _content->addWidget(_flashSlot);
    _pages = new QStackedWidget(content);
    _pages->setObjectName(QStringLiteral("shellPage"));
    _content->addWidget(_pages, 1);
    row->addWidget(content, 1);

    _bottomBar = new BottomNavBar(this);
    _bottomBar->setObjectName(QStringLiteral("bottomNavBar"));
    outer->addWidget(_bottomBar);

    connect(_rail, &NavDestinationBar::destinationTapped, this, &ScaffoldWithNav::onRailTapped);
    connect(_bottomBar, &NavDestinationBar::destinationTapped, this, &ScaffoldWithNav::onBottomTapped);
    _settings.onChange({ThemeProvider::Setting::Appearance, ThemeProvider::Setting::Language, ThemeProvider::Setting::Modules,
                        ThemeProvider::Setting::Display},
                       this, &ScaffoldWithNav::refresh);
    // The width measured here need not be the final one: resizeEvent compares the layout again and
    // refreshes if it differs. The layoutChanged this call may emit reaches nobody, as no one can
    // have connected yet.
    refresh();
}

ScaffoldWithNav::~ScaffoldWithNav() = default;

// Adds a page to the stack the first time it is handed over and only brings it forward after that.
// The indexOf check also keeps the title connection from being made twice for a page that returns.
// A null page changes nothing.
void ScaffoldWithNav::setChild(QWidget* page) {
    if (!page) return;
    if (_pages->indexOf(page) < 0) {
        _pages->addWidget(page);
        // The window is titled after the page shown.
        connect(page, &QWidget::windowTitleChanged, this, [this, page](const QString& title) {
            // Earlier pages stay in the stack and stay connected, so a title change of a hidden
            // page has to be filtered out here.
            if (child() == page) setWindowTitle(title);
        });
    }
    _pages->setCurrentWidget(page);
    // Copied by hand because a page that set its title before it came here, or that returns with
    // the same title, emits no change signal.
    setWindowTitle(page->windowTitle());
}

QWidget* ScaffoldWithNav::child() const { return _pages->currentWidget(); }

void ScaffoldWithNav::setFlashBar(QWidget* bar) {
    if (_flashBar == bar) return;
    // The old bar is detached, not deleted: it ends up hidden and without a parent, and its
    // lifetime is then the business of whoever handed it in.
    if (_flashBar) _flashBar->setParent(nullptr);
    _flashBar = bar;
    if (bar) {
        _flashSlot->layout()->addWidget(bar);
        bar->setProperty("applyTopInset", flashBarAppliesTopInset());
    }
}

// True for the bottom bar and the drawer layout alike. The value reaches the bar from setFlashBar
// when it is new and from refresh when the layout may have changed.
bool ScaffoldWithNav::flashBarAppliesTopInset() const { return _layout != nav_shell::Layout::Rail; }

void ScaffoldWithNav::setPendingRequestCount(int count) {
    // Remembered as well as shown, because refresh sets the badge again after giving the bars new
    // destinations.
    _pending = count;
    _rail->setBadgeCount(count);
    _bottomBar->setBadgeCount(count);
}

QWidget* ScaffoldWithNav::railArea() const { return _railScroll; }

// A hidden drawer counts as gone even while the object still exists; once it is deleted, the
// QPointer reads as null.
AppDrawer* ScaffoldWithNav::openDrawerOverlay() const { return _drawer && !_drawer->isHidden() ? _drawer.data() : nullptr; }

int ScaffoldWithNav::windowWidth() const { return window()->width(); }

// Without the query, a location such as "/requests?tab=lent" is compared with the entries as
// "/requests".
QString ScaffoldWithNav::currentPath() const { return locationPath(_navigator.location()); }

// Theme, layout and path are worked out first because the steps below read them. The signal comes
// last, so its listeners find the new layout already applied, and it is sent only when the kind of
// layout really changed.
void ScaffoldWithNav::refresh() {
    _theme = buildThemeData(_settings.themeStyle(), _settings.bannerColor());
    const nav_shell::ModuleSwitches switches = nav_shell::ModuleSwitches::from(_settings);
    const nav_shell::Layout previousLayout = _layout;
    _layout = nav_shell::chooseLayout(windowWidth(), _settings.bottomNavEnabled());
    const QString path = currentPath();

    // The rail entries exist in every layout; only the rail layout shows them.
    _navItems = nav_shell::buildNavItems(switches);
    QList<NavDestination> railDest;
    for (const nav_shell::NavItem& item : std::as_const(_navItems)) {
        railDest.append({item.icon, QString(), _translate(item.labelKey), item.pendingBadge});
    }
    _rail->setTheme(_theme);
    _rail->setDestinations(railDest);
    _rail->setSelectedIndex(nav_shell::calculateSelectedIndex(_navItems, path));
    _rail->setBadgeCount(_pending);
    // Has to follow setTheme and setDestinations, since the area is fixed to the width the rail
    // asks for with its current entries.
    _railScroll->setFixedWidth(_rail->sizeHint().width());
    _railScroll->setAccessibleName(_translate(shell_keys::navigation));
    _rail->setAccessibleName(_translate(shell_keys::navigation));
    QPalette railPal = _railScroll->palette();
    railPal.setColor(QPalette::Window, _theme.colors.surface);
    _railScroll->setPalette(railPal);
    // The viewport is a widget of its own inside the scroll area, so it is given the surface
    // colour too.
    _railScroll->viewport()->setPalette(railPal);
    QPalette dividerPal = _railDivider->palette();
    dividerPal.setColor(QPalette::Window, _theme.dividerColor);
    _railDivider->setPalette(dividerPal);
    const bool rail = _layout == nav_shell::Layout::Rail;
    _railScroll->setVisible(rail);
    _railDivider->setVisible(rail);

    // The list is rebuilt in every layout, so bottomNavItems() stays current, while the bar itself
    // gets new contents only when it is about to be shown.
    _bottomItems = nav_shell::buildBottomNavItems(switches);
    const bool bottom = _layout == nav_shell::Layout::BottomBar;
    if (bottom) {
        QList<NavDestination> dest;
        for (const nav_shell::BottomNavItem& item : std::as_const(_bottomItems)) {
            dest.append({item.icon, item.selectedIcon, _translate(item.labelKey), item.pendingBadge});
        }
        // "More" is appended after the real items, so its index equals the size of _bottomItems.
        // With four items it is index 4, which onBottomTapped relies on to open the sheet.
        dest.append({nav_shell::moreIcon(), nav_shell::moreIcon(), _translate(nav_shell::moreLabelKey()), false});
        _bottomBar->setTheme(_theme);
        _bottomBar->setDestinations(dest);
        _bottomBar->setSelectedIndex(nav_shell::calculateBottomNavIndex(_bottomItems, path));
        _bottomBar->setBadgeCount(_pending);
        _bottomBar->setAccessibleName(_translate(shell_keys::navigation));
    }
    _bottomBar->setVisible(bottom);
    // An open drawer survives a refresh that stays in the drawer layout and is closed as soon as
    // another layout takes over.
    if (!hasDrawer() && _drawer) _drawer->close();
    if (_flashBar) _flashBar->setProperty("applyTopInset", flashBarAppliesTopInset());
    update();
    if (_layout != previousLayout) emit layoutChanged();
}

void ScaffoldWithNav::openDrawer() {
    // A drawer on its way out (hidden, deleted later) gives way to the new one.
    if (!hasDrawer() || (_drawer && !_drawer->isHidden())) return;
    // Entries, path and theme are handed over once, at this point. A later refresh does not update
    // an open drawer, it can only close it.
    _drawer = new AppDrawer(window(), nav_shell::buildDrawerEntries(nav_shell::ModuleSwitches::from(_settings)),
                            currentPath(), _settings.themeStyle(), _theme, _translate);
    connect(_drawer, &AppDrawer::itemTapped, this, &ScaffoldWithNav::onDrawerItem);
    _drawer->show();
    _drawer->raise();
    _drawer->takeFocus();
}

void ScaffoldWithNav::openMoreSheet() {
    auto* content = new NavMoreSheet(nav_shell::moreSheetTiles(nav_shell::ModuleSwitches::from(_settings)),
                                     currentPath(), _theme, _translate);
    ModalBottomSheet* sheet = ModalBottomSheet::open(this, content, _theme.scaffoldBackground, 20);
    if (!sheet) return;
    // The sheet is closed before the move. The QPointer covers the case that the sheet has already
    // been deleted when the tap arrives.
    connect(content, &NavMoreSheet::tileTapped, this, [this, sheet = QPointer<ModalBottomSheet>(sheet)](const QString& route) {
        if (sheet) sheet->close();
        _navigator.go(route);
    });
}

void ScaffoldWithNav::onRailTapped(int index) {
    if (index < 0 || index >= _navItems.size()) return;
    // Must come before go: the move may replace this shell, and whether the tapped button has the
    // focus can only be asked while it is still there.
    handFocusOn(_rail, index, _navItems[index].route);
    _navigator.go(_navItems[index].route);
}

void ScaffoldWithNav::onBottomTapped(int index) {
    // Indexes below the list size are routes, the index equal to it is the "More" entry, and
    // anything else is ignored.
    if (index >= 0 && index < _bottomItems.size()) {
        handFocusOn(_bottomBar, index, _bottomItems[index].route);
        _navigator.go(_bottomItems[index].route);
    } else if (index == _bottomItems.size()) {
        openMoreSheet();
    }
}

void ScaffoldWithNav::onDrawerItem(const QString& route) {
    switch (nav_shell::drawerTapAction(route, currentPath())) {
    case nav_shell::DrawerTap::ResetMemoryGame:
    case nav_shell::DrawerTap::ResetSlidingPuzzle:
        // The open game stays where it is: the games have no setup phase to go back to yet.
        return;
    case nav_shell::DrawerTap::Navigate:
        _navigator.go(route);
        return;
    }
}

void ScaffoldWithNav::handFocusOn(const NavDestinationBar* bar, int index, const QString& route) {
    const NavDestinationButton* button = bar->button(index);
    // Writes an empty route when the button does not have the focus, which also clears a value
    // left from an earlier tap.
    handedFocusRoute() = button && button->hasFocus() ? route : QString();
}

void ScaffoldWithNav::takeHandedFocus() {
    // Read and cleared in one step, so a single shell takes the focus, and a route that has no
    // entry in the present layout is dropped instead of waiting for a later shell.
    const QString route = std::exchange(handedFocusRoute(), QString());
    if (route.isEmpty()) return;
    NavDestinationBar* bar = nullptr;
    int index = -1;
    // In the drawer layout bar stays null, and the handed focus is given up. The two loops stop at
    // the first entry with the route.
    if (_layout == nav_shell::Layout::Rail) {
        bar = _rail;
        for (int i = 0; i < _navItems.size() && index < 0; ++i) {
            if (_navItems[i].route == route) index = i;
        }
    } else if (_layout == nav_shell::Layout::BottomBar) {
        bar = _bottomBar;
        for (int i = 0; i < _bottomItems.size() && index < 0; ++i) {
            if (_bottomItems[i].route == route) index = i;
        }
    }
    if (bar && index >= 0) bar->focusNeighbour(index, 0);
}

void ScaffoldWithNav::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (handedFocusRoute().isEmpty()) return;
    // After the old shell has left the screen, which moves the focus on its way out.
    QTimer::singleShot(0, this, &ScaffoldWithNav::takeHandedFocus);
}

AppBarServices ScaffoldWithNav::appBarServices() const {
    // Works on a copy: values handed over by the root win, and only the empty ones are filled with
    // the shell's own. The stored _appBarServices stays as it was set.
    AppBarServices services = _appBarServices;
    if (!services.settings) services.settings = &_settings;
    if (!services.navigator) services.navigator = &_navigator;
    if (!services.translate) services.translate = _translate;
    return services;
}

void ScaffoldWithNav::setAppBarServices(AppBarServices services) { _appBarServices = std::move(services); }

void ScaffoldWithNav::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The shell can be moved into another window, so the filter is taken off the old one and put
    // on the new one. A shell that is its own window needs no filter, as its own resizeEvent
    // covers it.
    if (window() != _watchedWindow) {
        if (_watchedWindow) _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        if (_watchedWindow != this) _watchedWindow->installEventFilter(this);
    }
    // Refreshes only when the width crosses into another layout, so that dragging the window edge
    // does not rebuild the navigation at each step.
    if (nav_shell::chooseLayout(windowWidth(), _settings.bottomNavEnabled()) != _layout) refresh();
}

// Catches window resizes that do not change the size of the shell itself. The event is passed on,
// so the window still handles it.
bool ScaffoldWithNav::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watchedWindow && event->type() == QEvent::Resize &&
        nav_shell::chooseLayout(windowWidth(), _settings.bottomNavEnabled()) != _layout) {
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void ScaffoldWithNav::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _theme.scaffoldBackground);
}

// Climbs from the widget to the nearest enclosing scaffold. On reaching the window it searches
// that window's descendants for the object name set in the constructor, so the two strings must
// stay equal. Null comes back for a null context or when no scaffold is found.
ScaffoldWithNav* ScaffoldWithNav::of(QWidget* context) {
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* scaffold = qobject_cast<ScaffoldWithNav*>(w)) return scaffold;
        // The window's own scaffold also serves overlays and pages placed beside it.
        if (w->isWindow()) return w->findChild<ScaffoldWithNav*>(QStringLiteral("rootScaffold"));
    }
    return nullptr;
}

bool usesNavigationRail(const QWidget* context) {
    return context && nav_shell::usesNavigationRailAt(context->window()->width());
}

namespace {

// The menu button: Enter presses it as Space does.
class DrawerMenuButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

}  // namespace

QToolButton* buildDrawerLeading(QWidget* context, const ThemeProvider& settings, const TranslateFn& translate) {
    if (usesNavigationRail(context) || settings.bottomNavEnabled()) return nullptr;
    auto* button = new DrawerMenuButton(context);
    // Tab reaches the button, but a mouse click does not pull the focus onto it.
    button->setFocusPolicy(Qt::TabFocus);
    button->setObjectName(QStringLiteral("drawerMenuButton"));
    button->setIcon(material_icon::icon(QStringLiteral("menu"), Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(translate(shell_keys::openMenu));
    button->setAccessibleName(button->toolTip());
    button->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 8px;"
                                         " background: transparent; padding: 6px; }"
                                         "QToolButton:focus { border-color: white; }"));
    // The shell is looked up at the click, not when the button is built, because the button may be
    // made before its page sits in a shell.
    QObject::connect(button, &QToolButton::clicked, button, [button] {
        if (ScaffoldWithNav* scaffold = ScaffoldWithNav::of(button)) scaffold->openDrawer();
    });
    return button;
}
