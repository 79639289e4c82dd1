/*
 * Builds the operation log page and keeps it in step with an OperationLogProvider. Input goes one
 * way: the search field, filter menus, paging buttons and F5 call the provider and change no
 * entries themselves. The provider's changed signal leads back to rebuild(), which redraws counts,
 * chips, list and paging from the provider's current values. Which cards are expanded and whether
 * the search bar is open is kept on this side, in the entries model and the widgets. The provider
 * pointer is used unchecked, so it must be set and must outlive the screen.
 */
#include "screens/settings/operation_log_screen.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "state/operation_log_provider.h"
#include "screens/settings/operation_log_entries.h"
#include "screens/settings/operation_log_rules.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/busy_page.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The values are the page indexes of _body, so they have to follow the order of the addWidget
// calls in the constructor. rebuild() passes them straight to setCurrentIndex().
enum BodyPage { Busy = 0, Empty = 1, Entries = 2 };

// The label is what a chip shows while its filter is unset; once a value is chosen, that value
// takes its place.
struct FilterChipSpec {
    const char* label;
    const char* tooltip;
    const char* name;
};

// The position is the filter's number: 0 entity type, 1 operation, 2 status. openFilterMenu() and
// the filters array in rebuild() rely on the same numbering, and the loops over the chips run to a
// fixed 3, so a new row needs changes there too.
const FilterChipSpec kFilterChips[] = {
    {"admin_log_filter_entity", "tooltip_filter_entity_type", "operationLogFilterEntity"},
    {"admin_log_filter_operation", "tooltip_filter_operation", "operationLogFilterOperation"},
    {"admin_log_filter_status", "tooltip_filter_status", "operationLogFilterStatus"},
};

// One summary card: the translation key of its caption and the colour its number, border and
// tinted background are made from.
struct CountSpec {
    const char* label;
    QRgb color;  // 0: the theme's primary
};

// Same order as the counts array in rebuild(), which pairs number and caption by index. Reordering
// one without the other would put numbers under the wrong captions.
const CountSpec kCounts[] = {
    {"admin_log_stat_total", 0},
    {"admin_log_stat_today", 0x2196F3},
    {"admin_log_stat_pending", 0xFFA000},
    {"admin_log_stat_errors", 0xF44336},
};

// The button carries no text, so the tooltip doubles as the name a screen reader announces.
QToolButton* iconButton(const QString& icon, const QString& tooltip, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(material_icon::icon(icon, ThemeData::current().colors.onSurface, 22));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    return b;
}

}  // namespace

// The widgets are built first, then the provider's signal is connected, then rebuild() and
// placeCounts() fill the page, and the load starts last. The navigator may be null and translate
// may be empty; log may not be null.
OperationLogScreen::OperationLogScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("operationLogScreen"));
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The plain app bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("operationLogAppBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    QToolButton* back = iconButton(QStringLiteral("arrow_back"), tr(QStringLiteral("back")), QStringLiteral("operationLogBack"), bar);
    // The shortcut triggers the button itself, so keyboard and mouse both end in goBack().
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(back, &QToolButton::clicked, this, &OperationLogScreen::goBack);
    barRow->addWidget(back);
    auto* title = new QLabel(tr(QStringLiteral("admin_operation_log_title")), bar);
    title->setObjectName(QStringLiteral("operationLogTitle"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    barRow->addWidget(title, 1);
    _searchToggle = iconButton(QStringLiteral("search"), tr(QStringLiteral("admin_log_search_hint")), QStringLiteral("operationLogSearchToggle"), bar);
    connect(_searchToggle, &QToolButton::clicked, this, &OperationLogScreen::toggleSearch);
    barRow->addWidget(_searchToggle);
    outer->addWidget(bar);

    // The content, centred and at most 900 wide.
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(12, 0, 12, 0);
    auto* column = new QWidget(this);
    column->setMaximumWidth(900);
    centre->addWidget(column, 1);
    outer->addLayout(centre, 1);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 8, 0, 0);
    content->setSpacing(8);

    _countsHost = new QWidget(column);
    _counts = new QGridLayout(_countsHost);
    _counts->setContentsMargins(0, 0, 0, 0);
    _counts->setSpacing(8);
    for (const CountSpec& spec : kCounts) {
        // QColor ignores the alpha byte of a QRgb, so 0x2196F3 comes out opaque although its top
        // byte is 0. The value 0 is taken as the mark for the primary colour, so plain black
        // cannot be asked for this way.
        const QColor color = spec.color ? QColor(spec.color) : theme.colors.primary;
        auto* card = new QWidget(_countsHost);
        card->setObjectName(QStringLiteral("operationLogCount"));
        card->setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps fill and border on the card; the labels inside do not match it.
        // One colour serves both, at 10 % opacity for the fill and 30 % for the border.
        card->setStyleSheet(QStringLiteral("#operationLogCount { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                .arg(withAlpha(color, 0.10).name(QColor::HexArgb), withAlpha(color, 0.30).name(QColor::HexArgb)));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(8, 8, 8, 8);
        cardColumn->setSpacing(2);
        auto* value = new QLabel(QStringLiteral("-"), card);
        value->setAlignment(Qt::AlignCenter);
        QFont valueFont = value->font();
        valueFont.setPixelSize(22);
        valueFont.setBold(true);
        value->setFont(valueFont);
        value->setStyleSheet(style_sheets::inkOnClearBorderless(color.name()));
        auto* label = new QLabel(tr(QLatin1String(spec.label)), card);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(style_sheets::clearBorderless());
        cardColumn->addWidget(value);
        cardColumn->addWidget(label);
        // Both lists grow together, so index i means the same card in each of them and in kCounts.
        // The card is not in the grid yet: placeCounts() puts it there once the number of columns
        // is known.
        _countCards.append(card);
        _countValues.append(value);
    }
    content->addWidget(_countsHost);

    _searchBar = new QWidget(column);
    auto* searchRow = new QHBoxLayout(_searchBar);
    searchRow->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit(_searchBar);
    _search->setObjectName(QStringLiteral("operationLogSearch"));
    _search->setPlaceholderText(tr(QStringLiteral("admin_log_search_hint")));
    _search->addAction(material_icon::icon(QStringLiteral("search"), theme.colors.onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    searchRow->addWidget(_search, 1);
    // searchShown() reads this hidden flag back as the closed state, so there is no separate flag
    // to keep in step.
    _searchBar->hide();
    content->addWidget(_searchBar);
    _debounce = new QTimer(this);
    _debounce->setSingleShot(true);
    _debounce->setInterval(kSearchDebounceMs);
    // textEdited fires for typing but not for clear() or setText(), so emptying the field from
    // code starts no query. start() restarts a running timer: keys at 0, 200 and 400 ms give one
    // query, at 700 ms.
    connect(_search, &QLineEdit::textEdited, _debounce, qOverload<>(&QTimer::start));
    connect(_debounce, &QTimer::timeout, this, [this] { _deps.log->setSearchQuery(_search->text()); });
    QAction* clearSearch = _search->addAction(material_icon::icon(QStringLiteral("clear"), theme.colors.onSurfaceVariant, 18),
                                              QLineEdit::TrailingPosition);
    clearSearch->setObjectName(QStringLiteral("operationLogClearSearch"));
    clearSearch->setToolTip(tr(QStringLiteral("admin_log_clear_search")));
    clearSearch->setVisible(false);
    // The timer is stopped first; left running, it would fire after the reset and send the field's
    // text as a query once more.
    connect(clearSearch, &QAction::triggered, this, [this] {
        _debounce->stop();
        _search->clear();
        _deps.log->setSearchQuery(std::nullopt);
    });

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QToolButton(column);
        chip->setObjectName(QLatin1String(kFilterChips[i].name));
        chip->setToolTip(tr(QLatin1String(kFilterChips[i].tooltip)));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIcon(material_icon::icon(QStringLiteral("arrow_drop_down"), theme.colors.onSurfaceVariant, 18));
        // Mirrors the button so that the arrow icon stands to the right of the text.
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setMaximumWidth(160);
        chip->setProperty("chip", true);
        // i is captured by value, so each chip keeps its own filter number after the loop has
        // moved on.
        connect(chip, &QToolButton::clicked, this, [this, i] { openFilterMenu(i); });
        filters->addWidget(chip);
        _filterChips.append(chip);
    }
    _clearFilters = new QPushButton(tr(QStringLiteral("admin_log_clear_filters")), column);
    _clearFilters->setObjectName(QStringLiteral("operationLogClearFilters"));
    _clearFilters->setFlat(true);
    // Empties the search field along with the filters. A pending search is cancelled first, so
    // that it cannot reach the provider after the reset.
    connect(_clearFilters, &QPushButton::clicked, this, [this] {
        _debounce->stop();
        _search->clear();
        _deps.log->resetFilters();
    });
    filters->addWidget(_clearFilters);
    filters->addStretch();
    content->addLayout(filters);

    _body = new QStackedWidget(column);
    _body->addWidget(makeBusyPage(QStringLiteral("operationLogLoading")));
    PremiumEmptyState::Options empty;
    empty.title = tr(QStringLiteral("admin_log_empty_title"));
    empty.message = tr(QStringLiteral("admin_log_empty_subtitle"));
    empty.icon = QStringLiteral("playlist_remove");
    auto* emptyState = new PremiumEmptyState(std::move(empty));
    emptyState->setObjectName(QStringLiteral("operationLogEmpty"));
    _body->addWidget(emptyState);
    _model = new OperationLogEntriesModel(this);
    _model->setTranslate(_deps.translate);
    _view = new QListView;
    _view->setObjectName(QStringLiteral("operationLogEntries"));
    _view->setModel(_model);
    // setItemDelegate() takes no ownership, so the delegate gets the view as its parent and is
    // deleted with it.
    _view->setItemDelegate(new OperationLogEntryDelegate(*_model, _view));
    _view->setFrameShape(QFrame::NoFrame);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An expanded card can be tall, and scrolling by item would jump over a whole card at a time.
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setResizeMode(QListView::Adjust);
    // Without selection the view still tracks a current index, and that is what eventFilter() acts
    // on.
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->viewport()->setAutoFillBackground(false);
    // Opening a card changes its height, while the view works from positions it has already
    // computed; doItemsLayout() makes it lay the rows out afresh.
    const auto toggle = [this](const QModelIndex& index) {
        _model->toggleExpanded(index.row());
        _view->doItemsLayout();
    };
    connect(_view, &QListView::clicked, this, toggle);
    // The list would otherwise get Enter and Space first, so the screen looks at its key events
    // before it does.
    _view->installEventFilter(this);
    _body->addWidget(_view);
    content->addWidget(_body, 1);

    _paging = new QWidget(column);
    auto* pagingRow = new QHBoxLayout(_paging);
    pagingRow->setContentsMargins(0, 4, 0, 24);
    _prev = iconButton(QStringLiteral("chevron_left"), tr(QStringLiteral("tooltip_prev_page")), QStringLiteral("operationLogPrev"), _paging);
    _next = iconButton(QStringLiteral("chevron_right"), tr(QStringLiteral("tooltip_next_page")), QStringLiteral("operationLogNext"), _paging);
    _pageInfo = new QLabel(_paging);
    _pageInfo->setObjectName(QStringLiteral("operationLogPageInfo"));
    connect(_prev, &QToolButton::clicked, this, [this] { _deps.log->previousPage(); });
    connect(_next, &QToolButton::clicked, this, [this] { _deps.log->nextPage(); });
    pagingRow->addStretch();
    pagingRow->addWidget(_prev);
    pagingRow->addWidget(_pageInfo);
    pagingRow->addWidget(_next);
    pagingRow->addStretch();
    content->addWidget(_paging);

    connect(_deps.log, &OperationLogProvider::changed, this, &OperationLogScreen::rebuild);
    // Unlike textEdited, textChanged also fires on clear(), so the clear icon disappears however
    // the field was emptied.
    connect(_search, &QLineEdit::textChanged, this, [clearSearch](const QString& text) { clearSearch->setVisible(!text.isEmpty()); });
    // The provider may already hold filters and entries from an earlier visit, so the page is
    // drawn from it once before the new load.
    rebuild();
    placeCounts();
    // Started last, so that a changed signal from the load finds its listener connected and the
    // widgets built.
    zone::spawn(_deps.log->loadAll());
}

// Hides QObject::tr within this class, so the plain tr() calls go through the injected lookup.
// Without one, the key itself is shown.
QString OperationLogScreen::tr(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// isHidden() reads the bar's own flag; isVisible() would also be false while the screen as a whole
// is not on show.
bool OperationLogScreen::searchShown() const { return !_searchBar->isHidden(); }

// Serves both the toggle button and Escape. Opening touches widgets alone, while closing also
// tells the provider to drop the query; the timer is stopped before that, so no late search
// follows.
void OperationLogScreen::toggleSearch() {
    const ThemeData& theme = ThemeData::current();
    if (!searchShown()) {
        _searchBar->show();
        _search->setFocus();
        _searchToggle->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurface, 22));
        _searchToggle->setToolTip(tr(QStringLiteral("cancel")));
        return;
    }
    _searchBar->hide();
    _debounce->stop();
    _search->clear();
    _searchToggle->setIcon(material_icon::icon(QStringLiteral("search"), theme.colors.onSurface, 22));
    _searchToggle->setToolTip(tr(QStringLiteral("admin_log_search_hint")));
    _deps.log->setSearchQuery(std::nullopt);
}

// Sends what the timer would have sent. With no timer running nothing is pending, and the provider
// is not called.
void OperationLogScreen::flushSearch() {
    if (!_debounce->isActive()) return;
    _debounce->stop();
    _deps.log->setSearchQuery(_search->text());
}

// With nothing beneath this screen to pop to, the settings page is the way out. Without a
// navigator the button does nothing.
void OperationLogScreen::goBack() {
    ShellNavigator* nav = _deps.navigator;
    if (!nav) return;
    if (nav->canPop()) nav->pop();
    else nav->go(QStringLiteral("/settings"));
}

bool OperationLogScreen::eventFilter(QObject* watched, QEvent* event) {
    // Enter on the current card opens or closes it, as a click does.
    if (watched == _view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // With no current card, as in an empty list, the key goes on to the view.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && _view->currentIndex().isValid()) {
            _model->toggleExpanded(_view->currentIndex().row());
            _view->doItemsLayout();
            // Marks the key as handled, so the view does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Receives the keys the focused child left unhandled. Escape with the search bar closed goes on to
// the base class, so a parent can still use it.
void OperationLogScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && searchShown()) {
        toggleSearch();
        return;
    }
    if (event->key() == Qt::Key_F5) {
        zone::spawn(_deps.log->loadAll());
        return;
    }
    QWidget::keyPressEvent(event);
}

void OperationLogScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCounts();
}

// Lays the cards out in one row of four from kOneRowWidth pixels upwards, else in two rows of two.
// _countsColumns starts at 0, which matches neither, so the first call places the cards; later
// ones return early until the width crosses the limit.
void OperationLogScreen::placeCounts() {
    const int columns = _countsHost->width() >= kOneRowWidth ? 4 : 2;
    if (columns == _countsColumns) return;
    _countsColumns = columns;
    // A card has to leave its old cell before it is given a new one, or the grid would hold it
    // twice.
    for (QWidget* card : std::as_const(_countCards)) _counts->removeWidget(card);
    // Card 3 lands in row 0, column 3 with four columns, and in row 1, column 1 with two.
    for (int i = 0; i < _countCards.size(); ++i) _counts->addWidget(_countCards[i], i / columns, i % columns);
}

// The number is an index into kFilterChips. popup() returns at once, so the menu lives on the heap
// and deletes itself on closing, and its actions run after this method has ended.
void OperationLogScreen::openFilterMenu(int which) {
    OperationLogProvider* log = _deps.log;
    const std::optional<QString>& active =
        which == 0 ? log->entityTypeFilter() : which == 1 ? log->operationFilter() : log->statusFilter();
    // Entity types come from the provider; operations and statuses are fixed lists whose strings
    // are both the menu text and the filter value.
    QStringList values;
    if (which == 0) values = log->entityTypes();
    else if (which == 1) values = {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
    else values = {QStringLiteral("pending"), QStringLiteral("applied"), QStringLiteral("failed"), QStringLiteral("skipped")};
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("operationLogFilterMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Holds the provider pointer and the number by value, because the locals here are gone by the
    // time an entry is picked.
    const auto choose = [log, which](std::optional<QString> value) {
        if (which == 0) log->setEntityTypeFilter(std::move(value));
        else if (which == 1) log->setOperationFilter(std::move(value));
        else log->setStatusFilter(std::move(value));
    };
    // The entry that lifts the filter is offered just when there is one to lift.
    if (active) {
        QAction* all = menu->addAction(tr(QStringLiteral("filter_all")));
        connect(all, &QAction::triggered, this, [choose] { choose(std::nullopt); });
    }
    for (const QString& value : std::as_const(values)) {
        // An entity type is shown by its label, but the raw value is what goes to the provider.
        QAction* action = menu->addAction(which == 0 ? operation_log_rules::entityLabel(value, _deps.translate) : value);
        connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
    }
    QToolButton* chip = _filterChips.at(which);
    menu->popup(chip->mapToGlobal(QPoint(0, chip->height())));
}

// Redraws the whole page without asking what changed, so it can be called at any moment once the
// constructor has built the widgets.
void OperationLogScreen::rebuild() {
    const OperationLogProvider& log = *_deps.log;
    const ThemeData& theme = ThemeData::current();
    const std::optional<corewire::CoreOperationLogStats>& stats = log.stats();
    // The zeros merely fill the array while there are no stats. The loop then shows "-", which
    // keeps "not loaded" apart from a real count of 0.
    const uint64_t counts[] = {stats ? stats->total : 0, stats ? stats->today : 0, stats ? stats->pending : 0,
                               stats ? stats->failed : 0};
    for (int i = 0; i < _countValues.size(); ++i) {
        const QString number = stats ? QString::number(counts[i]) : QStringLiteral("-");
        _countValues[i]->setText(number);
        // Joins caption and number, as in "caption: 12", so the card reads as one item.
        _countCards[i]->setAccessibleName(tr(QLatin1String(kCounts[i].label)) + QStringLiteral(": ") + number);
    }
    const std::optional<QString> filters[] = {log.entityTypeFilter(), log.operationFilter(), log.statusFilter()};
    for (int i = 0; i < 3; ++i) {
        QToolButton* chip = _filterChips[i];
        const QString label = !filters[i] ? tr(QLatin1String(kFilterChips[i].label))
                              : i == 0       ? operation_log_rules::entityLabel(*filters[i], _deps.translate)
                                             : *filters[i];
        // The text is cut to 120 pixels against the chip's maximum of 160, which leaves room for
        // the arrow and the padding.
        chip->setText(chip->fontMetrics().elidedText(label, Qt::ElideRight, 120));
        // A set filter is marked by a filled chip. A theme without a primaryContainer gets the
        // primary colour at 15 % opacity for it.
        chip->setStyleSheet(filters[i] ? QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px 8px; }")
                                             .arg(theme.colors.primaryContainer.value_or(withAlpha(theme.colors.primary, 0.15)).name(QColor::HexArgb),
                                                  theme.colors.primary.name())
                                       : QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; padding: 4px 8px; }")
                                             .arg(theme.colors.outline.name()));
    }
    _clearFilters->setVisible(log.anyFilter());
    _model->setEntries(log.entries());
    // The page on screen stays while the next one is read; only a first read shows the busy state.
    const bool showEntries = !log.entries().empty();
    // Entries win over a running load, and a load wins over the empty state, so "empty" appears
    // once a read has ended without entries.
    _body->setCurrentIndex(showEntries ? Entries : log.isLoading() ? Busy : Empty);
    _paging->setVisible(showEntries);
    // Pages count from 0: with 3 pages, page 0 enables just the next button and page 2 just the
    // previous one.
    _prev->setEnabled(log.currentPage() >= 1);
    _next->setEnabled(log.currentPage() < log.totalPages() - 1);
    _pageInfo->setText(operation_log_rules::pageInfo(tr(QStringLiteral("admin_log_page_info")), log.currentPage(), log.totalPages()));
}
