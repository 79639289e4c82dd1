/*
 * Shows one level of the shelf tree as a grid of cards and lets the user walk through it, create,
 * edit and delete shelves, and scan books into them. The state is a flat shelf list, the level
 * where the browser stands, and the loading and error values: loadTags() refreshes it from the
 * repository, while the moves change the level alone. After either, rebuild() discards the pages
 * and builds them again from that state, so the state has to be set before it runs. Dialogs and
 * menu actions are coroutines handed to spawn(), and a change that succeeds ends in another load.
 */
#include "screens/shelves/shelves_screen.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/repositories/tag_repository.h"
#include "screens/shelves/shelf_pages.h"
#include "state/app_globals.h"
#include "state/book_refresh_notifier.h"
#include "state/ownership_preference_provider.h"
#include "state/theme_provider.h"
#include "screens/library/library_notifiers.h"
#include "screens/shelves/shelf_actions.h"
#include "screens/shelves/shelf_card.h"
#include "screens/shelves/shelf_dialogs.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/page_background.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/readable_error.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Builds the icon, title, message and optional button shared by the empty and the error page. A
// button may come without a parent: the view adopts it, so it is deleted together with the view. A
// null button leaves that row out.
QWidget* shelvesCentredView(QWidget* parent, const QString& icon, const QColor& iconColor, const QString& title,
                     const QString& message, QPushButton* button) {
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* mark = new QLabel(view);
    mark->setPixmap(material_icon::pixmap(icon, iconColor, 64));
    mark->setAlignment(Qt::AlignCenter);
    layout->addWidget(mark);
    QLabel* heading = text_labels::plain(title, view, {.pixelSize = 20, .weight = QFont::Bold});
    heading->setObjectName(QStringLiteral("shelvesViewTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    QLabel* words = text_labels::plain(message, view);
    words->setObjectName(QStringLiteral("shelvesViewMessage"));
    words->setAlignment(Qt::AlignCenter);
    words->setWordWrap(true);
    layout->addWidget(words);
    if (button) {
        button->setParent(view);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    // Against the stretch of 1 at the top, this puts the block above the middle: of 300 spare
    // pixels, 100 go above it and 200 below.
    layout->addStretch(2);
    return view;
}

}  // namespace

// The stack and the add button must exist before the first rebuild(), which uses both without a
// check. That rebuild gives the screen a page to show while reload() is still waiting for the
// shelves. The change trigger, book refresh, ownership and theme may each be null and are then not
// listened to; the tag repository is dereferenced by every load and has to be set.
ShelvesScreen::ShelvesScreen(ShelvesScreenDeps deps, RefreshTrigger* changes, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _cards(new ShelfCardModel(this)) {
    setObjectName(QStringLiteral("shelvesScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);

    _fab = new QPushButton(this);
    _fab->setObjectName(QStringLiteral("createShelfFab"));
    _fab->setToolTip(tr_(QStringLiteral("create_shelf")));
    _fab->setAccessibleName(_fab->toolTip());
    _fab->setFixedSize(56, 56);
    _fab->setIconSize(QSize(24, 24));
    _fab->setCursor(Qt::PointingHandCursor);
    connect(_fab, &QPushButton::clicked, this, [this] { spawn(showCreateShelfDialog()); });
    SnackBarMessenger::markFloatingAction(_fab);
    // Ctrl+N creates a shelf, F5 reloads (the desktop's pull to refresh).
    auto* create = new QShortcut(QKeySequence::New, this);
    // The shortcut works only while the focus is on this screen or one of its children, so the
    // same keys stay free for other parts of the window.
    create->setContext(Qt::WidgetWithChildrenShortcut);
    // Goes through the button's click, so the key and the mouse share one path to the dialog.
    connect(create, &QShortcut::activated, _fab, &QPushButton::click);
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &ShelvesScreen::reload);

    if (changes) connect(changes, &RefreshTrigger::changed, this, &ShelvesScreen::reload);
    if (_deps.bookRefresh) connect(_deps.bookRefresh, &BookRefreshNotifier::changed, this, &ShelvesScreen::reload);
    // The ownership scope changes which counts are shown, not which shelves exist, so the list in
    // memory is enough and nothing is loaded.
    if (_deps.ownership) connect(_deps.ownership, &OwnershipPreferenceProvider::changed, this, &ShelvesScreen::rebuild);
    if (_deps.theme) _deps.theme->onChange(ThemeProvider::Setting::Appearance, this, [this] { rebuild(); });
    rebuild();
    reload();
}

ShelvesScreen::~ShelvesScreen() = default;

// Without a translator the key itself is shown.
QString ShelvesScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// The callback, when there is one, decides over the global flag and is asked again at each call,
// so the answer can change while the screen is open.
bool ShelvesScreen::hierarchy() const { return _deps.hierarchyEnabled ? _deps.hierarchyEnabled() : hierarchicalTagsEnabled; }

// Without an ownership provider there is no scope, and the shelf rules then count the owned books.
std::optional<QString> ShelvesScreen::scope() const {
    return _deps.ownership ? _deps.ownership->ownershipScope() : std::nullopt;
}

QList<Tag> ShelvesScreen::visibleTags() const { return shelf_rules::visibleTags(_level, _tags); }

// Measures the whole window, not this widget, which may be narrower: a window 600 pixels wide
// gives 2 columns, one of 601 gives 3.
int ShelvesScreen::columns() const { return window()->width() <= 600 ? 2 : 3; }

void ShelvesScreen::spawn(QCoro::Task<> task) { zone::spawn(std::move(task)); }

void ShelvesScreen::reload() { spawn(loadTags()); }

// Reads the shelves and redraws. On failure the old list and level are kept and only the error is
// set; on success the error is cleared. Loads are not serialised: when two overlap, the one that
// finishes last determines what is shown.
QCoro::Task<> ShelvesScreen::loadTags() {
    QPointer<ShelvesScreen> self(this);
    QCoro::Task<shelf_actions::LoadedTags> reading = shelf_actions::loadTags(*_deps.tags, _deps.translate);
    shelf_actions::LoadedTags loaded = co_await std::move(reading);
    // The screen may have been destroyed during the wait, and from here on members are touched.
    if (!self) co_return;
    if (loaded.error) {
        _error = loaded.error;
    } else {
        _tags = std::move(loaded.tags);
        _error.reset();
        // Needs the new list in place. If the current shelf was deleted or lost its last child,
        // the browser moves up instead of showing a level without cards.
        _level = shelf_rules::resolved(_level, _tags);
    }
    _loading = false;
    // Counts failed loads as well as successful ones.
    ++_loadsFinished;
    rebuild();
}

QString ShelvesScreen::shownView() const {
    return shelf_pages::pageName(_stack->currentIndex(), QStringLiteral("shelves"));
}

// Builds every page anew, including those not shown, and then selects one. The pages must be added
// in the order of shelf_pages::Page, because its value is used directly as the stack index. Runs
// after each load, move, appearance change or change of column count, so widgets made here must
// not be kept across calls.
void ShelvesScreen::rebuild() {
    const ThemeData& theme = ThemeData::current();
    _fab->setIcon(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 24));
    _fab->setStyleSheet(QStringLiteral("QPushButton#createShelfFab { background: %1; border: none; border-radius: 16px; }"
                                       "QPushButton#createShelfFab:focus { border: 3px solid %2; }")
                            .arg(theme.colors.primary.name(), theme.colors.onSurface.name()));
    // Focus and scroll position belong to the old page, so both are read before the stack is
    // restarted.
    const bool hadFocus = _stack->currentWidget() && _stack->currentWidget()->isAncestorOf(focusWidget());
    int scrolled = _scroll ? _scroll->verticalScrollBar()->value() : 0;
    shelf_pages::restartWithSpinner(_stack, theme.colors.primary);
    // These point into the page just discarded. The header and the badge are not built on every
    // pass, so without the reset they would keep pointing to old widgets.
    _content = nullptr;
    _scroll = nullptr;
    _header = nullptr;
    _badge = nullptr;
    _grid = nullptr;

    _stack->addWidget(buildError());
    _stack->addWidget(buildEmpty());

    _scroll = shelf_pages::transparentScroll(QStringLiteral("shelvesScroll"), _stack);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("shelvesContent"));
    _content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(_content);
    // Room at the bottom for the add button.
    column->setContentsMargins(16, 12, 16, 88);
    column->setSpacing(12);
    // Indexed once and shared by the header and all cards, instead of walking the list again for
    // each shelf.
    const shelf_rules::ShelfCounts counts(_tags, scope());
    // The root level has no header, and buildHeader() relies on a current shelf being set.
    if (_level.current) buildHeader(column, counts);
    if (!visibleTags().isEmpty()) {
        const QString count = shelf_rules::plural(_deps.translate, QStringLiteral("displayed_shelves_count"),
                                                  static_cast<int>(visibleTags().size()));
        _badge = text_labels::plain(count, _content);
        _badge->setObjectName(QStringLiteral("shelvesCountBadge"));
        _badge->setAccessibleName(count);
        auto* badgeRow = new QHBoxLayout;
        auto* icon = new QLabel(_content);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("collections_bookmark"), theme.colors.primary, 16));
        auto* pill = new QFrame(_content);
        pill->setObjectName(QStringLiteral("shelvesCountPill"));
        // An alpha of 36 out of 255 tints the pill with about 14 percent of the primary colour.
        // HexArgb writes the alpha first, so the name starts with #24; the default format would
        // drop it and paint the pill solid.
        pill->setStyleSheet(QStringLiteral("#shelvesCountPill { background: %1; border-radius: 12px; }")
                                .arg(QColor(theme.colors.primary.red(), theme.colors.primary.green(),
                                            theme.colors.primary.blue(), 36).name(QColor::HexArgb)));
        auto* pillRow = new QHBoxLayout(pill);
        pillRow->setContentsMargins(10, 4, 12, 4);
        pillRow->setSpacing(6);
        icon->setParent(pill);
        _badge->setParent(pill);
        pillRow->addWidget(icon);
        pillRow->addWidget(_badge);
        badgeRow->addWidget(pill);
        badgeRow->addStretch(1);
        column->addLayout(badgeRow);
    }
    buildGrid(column, counts);
    column->addStretch(1);
    _scroll->setWidget(_content);
    _stack->addWidget(_scroll);

    // Chosen from the whole list, not from the visible level: the page for having no shelves
    // depends on _tags being empty.
    const shelf_pages::Page page = shelf_pages::pageFor(_loading, _error.has_value(), _tags.isEmpty());
    _stack->setCurrentIndex(page);
    if (page == shelf_pages::kShelves) _scroll->verticalScrollBar()->setValue(scrolled);
    // Remembered so that resizeEvent() can tell whether a new width changes the number of columns.
    _builtColumns = columns();
    // Tab visits the shelves before the add button.
    QWidget::setTabOrder(_stack, _fab);
    placeFab();
    if (hadFocus) {
        // The focus stays on the screen when its content is rebuilt.
        if (_cards->rowCount() > 0) _grid->setFocus(); else _fab->setFocus();
    }
}

// Builds the panel above the cards with the back button, breadcrumb, name, counts and a button for
// the shelf's books. Must be called only below the root, since the current shelf is dereferenced
// without a check.
void ShelvesScreen::buildHeader(QVBoxLayout* into, const shelf_rules::ShelfCounts& counts) {
    const ThemeData& theme = ThemeData::current();
    const Tag& current = *_level.current;
    _header = new QFrame(_content);
    _header->setObjectName(QStringLiteral("shelfLevelHeader"));
    _header->setStyleSheet(QStringLiteral("#shelfLevelHeader { background: %1; border-radius: 16px; }")
                               .arg(theme.colors.surface.name()));
    auto* layout = new QVBoxLayout(_header);
    layout->setContentsMargins(8, 8, 16, 12);
    layout->setSpacing(4);

    auto* crumbRow = new QHBoxLayout;
    auto* back = new QToolButton(_header);
    back->setObjectName(QStringLiteral("shelvesBack"));
    back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), theme.colors.onSurface, 22));
    back->setToolTip(tr_(QStringLiteral("back")));
    back->setAccessibleName(back->toolTip());
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &ShelvesScreen::goBack);
    crumbRow->addWidget(back);

    auto* crumbs = new QScrollArea(_header);
    crumbs->setObjectName(QStringLiteral("shelvesBreadcrumb"));
    crumbs->setFrameShape(QFrame::NoFrame);
    crumbs->setWidgetResizable(true);
    // With both scroll bars hidden the trail keeps its fixed height of 36 pixels; a long path runs
    // on inside the area instead of widening the page.
    crumbs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbs->setFixedHeight(36);
    crumbs->setStyleSheet(style_sheets::clearScrollAreaFrame());
    crumbs->viewport()->setAutoFillBackground(false);
    auto* trail = new QWidget;
    trail->setObjectName(QStringLiteral("shelvesBreadcrumbTrail"));
    trail->setStyleSheet(QStringLiteral("#shelvesBreadcrumbTrail { background: transparent; }"));
    auto* trailRow = new QHBoxLayout(trail);
    trailRow->setContentsMargins(0, 0, 0, 0);
    trailRow->setSpacing(2);
    // Adds one separator to the end of the row, so it has to be called just before the entry it
    // introduces. With the breadcrumb Fiction, Crime and the current shelf Nordic, the row reads
    // home, Fiction, Crime, Nordic, with a chevron between neighbours.
    auto chevron = [&] {
        auto* c = new QLabel(trail);
        c->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), theme.colors.onSurfaceVariant, 18));
        trailRow->addWidget(c);
    };
    auto* home = new QToolButton(trail);
    home->setObjectName(QStringLiteral("shelvesCrumbHome"));
    home->setIcon(material_icon::icon(QStringLiteral("home"), theme.colors.primary, 18));
    home->setText(tr_(QStringLiteral("all_shelves")));
    home->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    home->setAutoRaise(true);
    connect(home, &QToolButton::clicked, this, &ShelvesScreen::goToRoot);
    trailRow->addWidget(home);
    for (int i = 0; i < _level.breadcrumb.size(); ++i) {
        chevron();
        auto* entry = new QToolButton(trail);
        entry->setObjectName(QStringLiteral("shelvesCrumb"));
        entry->setText(_level.breadcrumb.at(i).name());
        entry->setAutoRaise(true);
        // The index is captured by value and refers to the breadcrumb as it is now. That holds
        // because each change of level rebuilds the header along with its entries.
        connect(entry, &QToolButton::clicked, this, [this, i] { jumpTo(i); });
        trailRow->addWidget(entry);
    }
    chevron();
    // The current level is a label, not a button, as there is nowhere to jump to.
    QLabel* here = text_labels::plain(current.name(), trail, {.pixelSize = 0, .weight = QFont::Bold});
    here->setObjectName(QStringLiteral("shelvesCrumbCurrent"));
    trailRow->addWidget(here);
    trailRow->addStretch(1);
    crumbs->setWidget(trail);
    crumbRow->addWidget(crumbs, 1);
    layout->addLayout(crumbRow);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(8, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = text_labels::plain(QString(), _header, {.pixelSize = 22, .weight = QFont::Bold});
    heading->setObjectName(QStringLiteral("shelfLevelName"));
    // One line, cut with an ellipsis.
    heading->setText(heading->fontMetrics().elidedText(current.name(), Qt::ElideRight, 520));
    // The heading may be cut at 520 pixels, so the tooltip carries the full name.
    heading->setToolTip(current.name());
    texts->addWidget(heading);
    // The two numbers have different reach: only direct children are counted as sub-shelves, while
    // the books include those of all levels below. A shelf with 2 books, whose one child has 3,
    // shows 1 sub-shelf and 5 books.
    const int children = counts.children(current);
    const int books = counts.aggregated(current);
    QLabel* countsLine = text_labels::plain(shelf_rules::plural(_deps.translate, QStringLiteral("sub_shelves_count"), children) +
                                     QStringLiteral(" · ") +
                                     shelf_rules::plural(_deps.translate, QStringLiteral("displayed_books_count"), books), _header);
    countsLine->setObjectName(QStringLiteral("shelfLevelCounts"));
    countsLine->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    texts->addWidget(countsLine);
    titleRow->addLayout(texts, 1);
    auto* view = new QPushButton(tr_(QStringLiteral("view_shelf_books")), _header);
    view->setObjectName(QStringLiteral("viewShelfBooks"));
    view->setIcon(material_icon::icon(QStringLiteral("menu_book"), theme.colors.onPrimary, 18));
    // Captures a copy of the shelf, although `current` is a reference into _level, which a later
    // move overwrites.
    connect(view, &QPushButton::clicked, this, [this, current] { openShelfBooks(current); });
    titleRow->addWidget(view, 0, Qt::AlignVCenter);
    layout->addLayout(titleRow);
    into->addWidget(_header);
}

// Turns the visible shelves into cards in the same order, so that a row number from the grid
// identifies its shelf through the card model. The model belongs to the screen and is refilled,
// while the view is made new on each rebuild.
void ShelvesScreen::buildGrid(QVBoxLayout* into, const shelf_rules::ShelfCounts& counts) {
    const bool dark = _deps.theme && _deps.theme->themeStyle() == QLatin1String("dark");
    const QList<Tag> shown = visibleTags();
    QList<ShelfCardContent> cards;
    cards.reserve(shown.size());
    const QString tooltip = tr_(QStringLiteral("more_actions"));
    for (const Tag& tag : shown) {
        const int children = counts.children(tag);
        const int total = counts.aggregated(tag);
        ShelfCardContent card{.tag = tag, .total = QString::number(total), .subShelves = {}, .books = {}, .actionsTooltip = tooltip};
        // Left empty for a leaf. showActions() reads this text to learn whether the shelf has
        // children, so it must not be filled with a zero count.
        if (children > 0) card.subShelves = shelf_rules::plural(_deps.translate, QStringLiteral("sub_shelves_count"), children);
        card.books = shelf_rules::plural(_deps.translate, QStringLiteral("displayed_books_count"), total);
        cards.append(std::move(card));
    }
    _cards->setCards(std::move(cards));
    _grid = new ShelfCardListView(_cards, columns(), dark, _content);
    connect(_grid, &ShelfCardListView::opened, this, [this](int row) {
        // A copy: opening a level replaces the cards.
        const Tag tag = _cards->card(row).tag;
        openShelf(tag);
    });
    connect(_grid, &ShelfCardListView::actionsRequested, this, &ShelvesScreen::showActions);
    // The page scrolls, not the grid: the current card stays in sight.
    QPointer<ShelfCardListView> grid(_grid);
    // Follows keyboard movement through the grid. The screen is the receiver and outlives the
    // grid, so the lambda checks that the grid and the scroll area still exist. The card's centre
    // is translated from grid to page coordinates, and half the card's size serves as the margin,
    // so the whole card comes into view: a card 100 pixels high gets a vertical margin of 62,
    // which leaves 12 pixels beyond its edge.
    connect(_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, grid](const QModelIndex& current) {
        if (!grid || !_scroll || !current.isValid()) return;
        const QRect card = grid->cardRect(current.row());
        const QPoint at = grid->viewport()->mapTo(_content, card.center());
        _scroll->ensureVisible(at.x(), at.y(), card.width() / 2, card.height() / 2 + 12);
    });
    into->addWidget(_grid);
}

// Opens the menu of one card at the given global position and returns it, or null when the row is
// outside the model. popup() does not wait for a choice, so the menu is still open when the caller
// gets it.
QMenu* ShelvesScreen::showActions(int row, QPoint at) {
    if (row < 0 || row >= _cards->rowCount()) return nullptr;
    // The shelf is copied here and into each action, because a load that finishes while the menu
    // is open replaces the cards and may give the row to another shelf.
    const Tag tag = _cards->card(row).tag;
    const bool children = !_cards->card(row).subShelves.isEmpty();
    // Closes a menu left from an earlier request, so that two are not open together.
    if (_actions) _actions->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("shelfCardActions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Choosing a card with children goes down a level, so its own books need a separate entry. A
    // leaf opens its books directly and does without it.
    if (children) {
        QAction* view = menu->addAction(tr_(QStringLiteral("view_shelf_books")));
        view->setObjectName(QStringLiteral("view_shelf_books"));
        connect(view, &QAction::triggered, this, [this, tag] { openShelfBooks(tag); });
    }
    QAction* scan = menu->addAction(tr_(QStringLiteral("scan_into_shelf")));
    scan->setObjectName(QStringLiteral("scan_into_shelf"));
    connect(scan, &QAction::triggered, this, [this, tag] { spawn(scanIntoShelf(tag)); });
    menu->addSeparator();
    QAction* edit = menu->addAction(tr_(QStringLiteral("edit_shelf")));
    edit->setObjectName(QStringLiteral("edit_shelf"));
    connect(edit, &QAction::triggered, this, [this, tag] { spawn(showEditShelfDialog(tag)); });
    QAction* remove = menu->addAction(tr_(QStringLiteral("delete_shelf")));
    remove->setObjectName(QStringLiteral("delete_shelf"));
    connect(remove, &QAction::triggered, this, [this, tag] { spawn(showDeleteConfirmDialog(tag)); });
    _actions = menu;
    menu->popup(at);
    return menu;
}

// The page for a library without shelves. Its button starts the same dialog as the floating one;
// it is made without a parent and adopted by the view.
QWidget* ShelvesScreen::buildEmpty() {
    const ThemeData& theme = ThemeData::current();
    auto* button = new QPushButton(tr_(QStringLiteral("create_first_shelf")));
    button->setObjectName(QStringLiteral("createFirstShelf"));
    button->setIcon(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 18));
    button->setProperty("variant", QStringLiteral("filled"));
    connect(button, &QPushButton::clicked, this, [this] { spawn(showCreateShelfDialog()); });
    QWidget* view = shelvesCentredView(_stack, QStringLiteral("collections_bookmark"), theme.colors.primary, tr_(QStringLiteral("no_shelves_title")),
                                tr_(QStringLiteral("no_shelves_hint")), button);
    view->setObjectName(QStringLiteral("shelvesEmptyView"));
    return view;
}

// Built on every rebuild, with or without an error, hence the empty message as a fallback. Retry
// simply loads again, and a successful load clears the error.
QWidget* ShelvesScreen::buildError() {
    const ThemeData& theme = ThemeData::current();
    auto* button = new QPushButton(tr_(QStringLiteral("retry")));
    button->setObjectName(QStringLiteral("shelvesRetry"));
    button->setIcon(material_icon::icon(QStringLiteral("refresh"), theme.colors.onPrimary, 18));
    connect(button, &QPushButton::clicked, this, &ShelvesScreen::reload);
    // The title is the same in every language.
    QWidget* view = shelvesCentredView(_stack, QStringLiteral("error_outline"), theme.colors.error, QStringLiteral("Error loading shelves"),
                                _error.value_or(QString()), button);
    view->setObjectName(QStringLiteral("shelvesErrorView"));
    return view;
}

// The button floats outside the layout, 16 pixels from the right and bottom edges, and must be
// placed by hand. On a screen of 800 by 600 its 56 pixel square goes to 728, 528. raise() keeps it
// above the stack, which fills the whole screen.
void ShelvesScreen::placeFab() {
    _fab->move(width() - _fab->width() - 16, height() - _fab->height() - 16);
    _fab->raise();
}

void ShelvesScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rebuilding is costly, so it happens only when the width crosses the column limit, not at
    // each step of a drag. The add button has to follow every size.
    if (columns() != _builtColumns) rebuild();
    placeFab();
}

void ShelvesScreen::paintEvent(QPaintEvent* event) {
    paintPageBackground(this, _deps.theme);
    QWidget::paintEvent(event);
}

// --- Moves -----------------------------------------------------------------------------------

void ShelvesScreen::openShelf(const Tag& tag) {
    // A leaf yields no level, and its books are opened instead. Otherwise the new level is stored
    // first, as rebuild() reads it.
    const std::optional<shelf_rules::BrowserLevel> next = shelf_rules::opened(_level, tag, _tags);
    if (!next) {
        openShelfBooks(tag);
        return;
    }
    _level = *next;
    rebuild();
}

void ShelvesScreen::goBack() {
    // Like the other moves, this works on the shelves already in memory and does not load.
    _level = shelf_rules::back(_level);
    rebuild();
}

void ShelvesScreen::goToRoot() {
    _level = shelf_rules::root();
    rebuild();
}

void ShelvesScreen::jumpTo(int breadcrumbIndex) {
    _level = shelf_rules::jumpTo(_level, breadcrumbIndex);
    rebuild();
}

// Goes to the book list filtered by this shelf's name; without a navigator nothing happens.
void ShelvesScreen::openShelfBooks(const Tag& tag) {
    if (!_deps.navigator) return;
    // After the tap that asked for it: the library replaces this screen when the route changes.
    ShellNavigator* navigator = _deps.navigator;
    // Worked out now, while the shelf reference is surely valid; the timer then needs only the
    // text and the navigator. With the screen as its context, the call is dropped if the screen is
    // destroyed first.
    const QString location = shelf_rules::booksLocation(tag.name());
    QTimer::singleShot(0, this, [navigator, location] { navigator->go(location); });
}

// Takes the shelf by value, since the coroutine keeps it across the wait, when the menu action
// that supplied it may be gone.
QCoro::Task<> ShelvesScreen::scanIntoShelf(Tag tag) {
    if (!_deps.navigator) co_return;
    QPointer<ShelvesScreen> self(this);
    const QString location = QStringLiteral("/scan");
    const QVariant extra = shelf_rules::scanIntoShelfArgs(tag);
    co_await _deps.navigator->push(location, extra);
    // Scanning may have added books to the shelf, so the counts are read again once push()
    // completes, provided the screen still exists.
    if (self) self->reload();
}

// --- Dialogs and changes ---------------------------------------------------------------------

QCoro::Task<> ShelvesScreen::showCreateShelfDialog() {
    // The three dialog flows share _dialog and start with this check, so a repeated Ctrl+N or a
    // second menu choice does not stack another dialog on an open one.
    if (_dialog && _dialog->isVisible()) co_return;
    ShelfNameDialog::Options options;
    options.titleKey = QStringLiteral("create_shelf");
    options.confirmKey = QStringLiteral("create");
    // A parent can be chosen only with the hierarchy on and at least one shelf to choose. The
    // current level is then preselected, so a shelf created inside Fiction starts with Fiction as
    // its parent; at the root none is preselected.
    if (hierarchy() && !_tags.isEmpty()) {
        options.parentChoices = shelf_rules::parentChoices(_tags, std::nullopt);
        if (_level.current) options.parentId = _level.current->id();
    }
    auto* dialog = new ShelfNameDialog(std::move(options), _deps.translate, window());
    QCoro::Task<> flow = shelf_pages::runDialog(this, _dialog, dialog, [this](ShelfNameDialog* d) {
        return createShelf(d->name(), d->parentId());
    });
    co_await std::move(flow);
}

QCoro::Task<> ShelvesScreen::showEditShelfDialog(Tag tag) {
    if (_dialog && _dialog->isVisible()) co_return;
    // The stored parent is offered only if it is still in the list. A shelf whose parent id
    // matches nothing starts without one.
    std::optional<QString> startParent;
    for (const Tag& t : _tags) {
        if (tag.parentId() && t.id() == *tag.parentId()) startParent = t.id();
    }
    ShelfNameDialog::Options options;
    options.titleKey = QStringLiteral("edit_shelf");
    options.confirmKey = QStringLiteral("update");
    options.name = tag.name();
    options.parentId = startParent;
    // Passing the shelf itself removes it and everything below it from the choices, so a move
    // cannot make a shelf its own ancestor.
    if (hierarchy() && !_tags.isEmpty()) options.parentChoices = shelf_rules::parentChoices(_tags, tag);
    auto* dialog = new ShelfNameDialog(std::move(options), _deps.translate, window());
    QCoro::Task<> flow = shelf_pages::runDialog(this, _dialog, dialog, [this, tag](ShelfNameDialog* d) {
        return updateShelf(tag.id(), d->name(), d->parentId());
    });
    co_await std::move(flow);
}

QCoro::Task<> ShelvesScreen::showDeleteConfirmDialog(Tag tag) {
    if (_dialog && _dialog->isVisible()) co_return;
    QString text = tr_(QStringLiteral("delete_shelf_confirm"));
    // The name goes in before the second paragraph is added, so only placeholders of the question
    // are replaced: "Delete %s?" becomes "Delete Poetry?" for a shelf named Poetry.
    text.replace(QStringLiteral("%s"), tag.name());
    text += QStringLiteral("\n\n") + tr_(QStringLiteral("delete_shelf_books_kept"));
    auto* dialog = new DeleteShelfDialog(text, std::nullopt, _deps.translate, window());
    QCoro::Task<> flow = shelf_pages::runDialog(this, _dialog, dialog, [this, tag](DeleteShelfDialog*) {
        return deleteShelf(tag);
    });
    co_await std::move(flow);
}

QCoro::Task<> ShelvesScreen::createShelf(QString name, std::optional<QString> parentId) {
    QCoro::Task<bool> creation = shelf_actions::createReported(this, *_deps.tags, _deps.translate, name, parentId);
    if (co_await std::move(creation)) reload();
}

QCoro::Task<> ShelvesScreen::updateShelf(QString id, QString name, std::optional<QString> parentId) {
    // Works on a copy of the list, because a load that finishes during the update replaces _tags.
    const QList<Tag> tags = _tags;
    QCoro::Task<bool> update = shelf_actions::updateReported(this, *_deps.tags, _deps.translate, tags, id, name, parentId);
    if (co_await std::move(update)) reload();
}

// Deletes the shelf, reports the outcome and loads again after success. Any exception ends here as
// a message and does not reach spawn(); the list then stays as shown. Both paths check the screen
// first, since the message is attached to it.
QCoro::Task<> ShelvesScreen::deleteShelf(Tag tag) {
    QPointer<ShelvesScreen> self(this);
    try {
        co_await _deps.tags->deleteShelf(tag);
    } catch (...) {
        if (self) AppSnackBar::error(this, readable_error::sentence(std::current_exception(), _deps.translate));
        co_return;
    }
    if (!self) co_return;
    QString done = tr_(QStringLiteral("shelf_deleted"));
    // replace() changes the text in place and returns it, so the message already holds the shelf's
    // name, taken from the coroutine's own copy.
    AppSnackBar::success(this, done.replace(QStringLiteral("%s"), tag.name()));
    reload();
}
