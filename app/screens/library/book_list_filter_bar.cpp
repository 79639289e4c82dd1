/*
 * Turns one State value into the texts, colours, visibility and menus of the controls above the
 * book list. The free functions in filter_bar decide on labels, highlighting and menu rows without
 * touching a widget, and BookListFilterBar puts their results on screen. setState stores the new
 * state and restyles the chips, while the two menus are built from that stored state each time
 * they open. A click leaves the stored state alone: it goes out as a signal, and the bar shows the
 * new choice once setState is called with it.
 */
#include "screens/library/book_list_filter_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/library/book_sort_control.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/book_views/wisher_filter_chips.h"
#include "widgets/controls/material_icon.h"

namespace filter_bar {

namespace {

using material_palette::kBlue;
using material_palette::kOrange;
using material_palette::kGreen;
using material_palette::kBlueGrey;
using material_palette::kRed;
using material_palette::kPurple;

}  // namespace

// Searches a static table that is built on the first call with a status. The keys follow no single
// pattern, so they cannot be composed from the value: "lent" yields "reading_status_lent", but
// "uncategorized" yields "status_uncategorized".
QString statusLabelKey(const std::optional<QString>& status) {
    if (!status) return QStringLiteral("filter_all");
    static const QList<std::pair<QString, QString>> keys{
        {QStringLiteral("reading"), QStringLiteral("reading_status_reading")},
        {QStringLiteral("to_read"), QStringLiteral("reading_status_to_read")},
        {QStringLiteral("wanting"), QStringLiteral("reading_status_wanting")},
        {QStringLiteral("read"), QStringLiteral("reading_status_read")},
        {QStringLiteral("uncategorized"), QStringLiteral("status_uncategorized")},
        {QStringLiteral("borrowed"), QStringLiteral("reading_status_borrowed")},
        {QStringLiteral("lent"), QStringLiteral("reading_status_lent")},
    };
    for (const auto& [value, key] : keys) {
        if (value == *status) return key;
    }
    return QStringLiteral("filter_all");
}

// Anything but "not_owned" and "all" is labelled as the library scope, an unknown value included.
QString scopeLabelKey(const QString& scope) {
    if (scope == QLatin1String("not_owned")) return QStringLiteral("ownership_not_owned");
    if (scope == QLatin1String("all")) return QStringLiteral("ownership_all");
    return QStringLiteral("ownership_library");
}

// With status "reading" and scope "all" both labels appear; with the scope alone its label
// replaces the "filter_all" text; with neither, "filter_all" remains. A scope explicitly set to
// "library" counts as set and is shown too.
QString statusButtonLabel(const TranslateFn& translate, const book_filters::FilterState& filter) {
    const QString status = translate(statusLabelKey(filter.statusFilter));
    if (!filter.ownershipScope) return status;
    const QString scope = translate(scopeLabelKey(*filter.ownershipScope));
    return filter.statusFilter ? status + QStringLiteral(" · ") + scope : scope;
}

// Covers just the two filters offered in this button's menu; a tag or a search text does not
// colour the button.
bool statusButtonHighlighted(const book_filters::FilterState& filter) {
    return filter.statusFilter.has_value() || filter.ownershipScope.has_value();
}

// Wider than the highlight test: a tag or a search is enough to offer the reset. An empty search
// string counts as no search, while the optionals count as soon as they hold a value.
bool showsResetChip(const book_filters::FilterState& filter) {
    return filter.statusFilter || filter.ownershipScope || filter.tagFilter || !filter.searchText.isEmpty();
}

// For 1 the singular key is used; for 5 the plural one, with "%d" in its translation replaced by
// "5". A count of zero or below gives nothing, which makes setState hide the chip.
std::optional<QString> countText(const TranslateFn& translate, int shown) {
    if (shown <= 0) return std::nullopt;
    QString text = translate(shown == 1 ? QStringLiteral("displayed_books_count")
                                        : QStringLiteral("displayed_books_count_plural"));
    return text.replace(QStringLiteral("%d"), QString::number(shown));
}

// Builds the rows as plain data that _rebuildStatusMenu turns into actions. With status "read" and
// both permissions on, the result has 13 entries: a header, "clear" unchecked, seven statuses with
// "read" current, a second header and three scopes.
QList<MenuEntry> menuEntries(const book_filters::FilterState& filter, bool canBorrowBooks, bool canLendBooks) {
    QList<MenuEntry> entries;
    const std::optional<QString>& status = filter.statusFilter;
    entries.append({.labelKey = QStringLiteral("status"), .header = true});
    entries.append({.value = QStringLiteral("clear"),
                    .labelKey = QStringLiteral("filter_all_books"),
                    .icon = QStringLiteral("local_library"),
                    .checked = !status});
    struct Row {
        const char* value;
        const char* key;
        const char* icon;
        QColor color;
        bool shown;
    };
    // The order here is the order in the menu. A status added here also needs a row in
    // statusLabelKey, or the button would read "filter_all" while that status is chosen.
    const Row rows[] = {
        {"reading", "reading_status_reading", "menu_book", kBlue, true},
        {"to_read", "reading_status_to_read", "bookmark", kOrange, true},
        {"read", "reading_status_read", "check_circle", kGreen, true},
        {"uncategorized", "status_uncategorized", "inventory_2", kBlueGrey, true},
        {"wanting", "reading_status_wanting", "favorite", kRed, true},
        {"borrowed", "reading_status_borrowed", "swap_horiz", kPurple, canBorrowBooks},
        {"lent", "reading_status_lent", "call_made", kOrange, canLendBooks},
    };
    for (const Row& row : rows) {
        // A status that is not permitted is left out altogether rather than shown disabled.
        if (!row.shown) continue;
        const QString value = QLatin1String(row.value);
        // An empty optional equals no value, so without a status filter no row here is current and
        // "clear" carries the check mark instead.
        entries.append({.value = value,
                        .labelKey = QLatin1String(row.key),
                        .icon = QLatin1String(row.icon),
                        .color = row.color,
                        .current = status == value});
    }
    entries.append({.labelKey = QStringLiteral("ownership_filter"), .header = true});
    // The marked scope comes from effectiveScope, whereas the button's label reads the optional
    // ownershipScope directly.
    const QString effective = book_filters::effectiveScope(filter);
    for (auto [scope, icon] : {std::pair{"library", "home"}, std::pair{"not_owned", "bookmark_add"},
                               std::pair{"all", "all_inclusive"}}) {
        const QString value = QLatin1String(scope);
        // Statuses and scopes leave the bar through the same signal, so the prefix tells them
        // apart: the scope "all" is sent as "own:all".
        entries.append({.value = QStringLiteral("own:") + value,
                        .labelKey = scopeLabelKey(value),
                        .icon = QLatin1String(icon),
                        .current = effective == value});
    }
    return entries;
}

}  // namespace filter_bar

namespace {

// Makes the shell shared by the bar's chips; their colours and icons are set later, in setState.
QToolButton* chip(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumHeight(34);
    return button;
}

// The colours are written with their alpha channel, because the plain name() would drop it and
// turn the pale tints into solid fills. The ink also draws the focus border, and the menu
// indicator is removed since the texts carry their own "▾".
QString chipStyle(const QColor& ink, const QColor& fill, const QColor& border) {
    return QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 16px;"
                          " padding: 4px 10px; font-weight: 600; }"
                          " QToolButton:focus { border: 2px solid %1; }"
                          " QToolButton::menu-indicator { image: none; width: 0; }")
        .arg(ink.name(QColor::HexArgb), fill.name(QColor::HexArgb), border.name(QColor::HexArgb));
}

QColor tint(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

}  // namespace

// Creates the controls once. Later updates show, hide and restyle them; only the wisher chips and
// the menu actions are replaced.
BookListFilterBar::BookListFilterBar(TranslateFn translate, BookSortControl* sortControl, QWidget* parent)
    : QWidget(parent), _translate(std::move(translate)), _sort(sortControl) {
    setObjectName(QStringLiteral("bookListFilterBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("filterBarScroll"));
    // Tab goes to the chips inside; the strip itself has nothing to show the focus with.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, a row wider than the window can still be scrolled but shows no
    // bar over the chips.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    auto* inner = new QWidget(scroll);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);

    _pill = chip(QStringLiteral("filterTagPill"), inner);
    connect(_pill, &QToolButton::clicked, this, &BookListFilterBar::pillPressed);
    row->addWidget(_pill);
    if (_sort) {
        // Reparenting places the control in this widget tree, which deletes it along with the bar.
        _sort->setParent(inner);
        row->addWidget(_sort);
    }
    _status = chip(QStringLiteral("filterStatusButton"), inner);
    _status->setAccessibleName(_translate(QStringLiteral("status")));
    _statusMenu = new QMenu(_status);
    _statusMenu->setObjectName(QStringLiteral("filterStatusMenu"));
    // Filling the menu just before it opens lets it reflect the latest state without setState
    // having to rebuild it.
    connect(_statusMenu, &QMenu::aboutToShow, this, &BookListFilterBar::_rebuildStatusMenu);
    _status->setMenu(_statusMenu);
    _status->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(_status);

    _reset = chip(QStringLiteral("filterResetChip"), inner);
    _reset->setText(_translate(QStringLiteral("reset_filters")));
    connect(_reset, &QToolButton::clicked, this, &BookListFilterBar::resetPressed);
    row->addWidget(_reset);

    _count = chip(QStringLiteral("filterCountChip"), inner);
    // The count is information and not an action, so it takes no focus, keeps the normal cursor
    // and has no click handler.
    _count->setFocusPolicy(Qt::NoFocus);
    _count->setCursor(Qt::ArrowCursor);
    row->addWidget(_count);

    _viewMode = chip(QStringLiteral("viewModeSelector"), inner);
    _viewMode->setToolTip(_translate(QStringLiteral("action_change_view")));
    _viewMode->setAccessibleName(_translate(QStringLiteral("action_change_view")));
    _viewMenu = new QMenu(_viewMode);
    _viewMenu->setObjectName(QStringLiteral("viewModeMenu"));
    connect(_viewMenu, &QMenu::aboutToShow, this, &BookListFilterBar::_rebuildViewMenu);
    _viewMode->setMenu(_viewMenu);
    _viewMode->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(_viewMode);

    _select = chip(QStringLiteral("selectBooksButton"), inner);
    _select->setToolTip(_translate(QStringLiteral("select_books")));
    _select->setAccessibleName(_translate(QStringLiteral("select_books")));
    connect(_select, &QToolButton::clicked, this, &BookListFilterBar::selectPressed);
    row->addWidget(_select);
    row->addStretch(1);
    scroll->setWidget(inner);
    // Taken once all chips are in the row. The chips' minimum height of 34, the margins of 6 above
    // and below and the extra 2 make at least 48 pixels.
    scroll->setFixedHeight(inner->sizeHint().height() + 2);
    column->addWidget(scroll);

    _wishers = new QWidget(this);
    _wishers->setObjectName(QStringLiteral("wisherFilterChips"));
    _wisherRow = new QHBoxLayout(_wishers);
    _wisherRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_wishers);
    // Applies the default state, so that the chips have their icons, styles and visibility before
    // the owner's first call.
    setState(_state);
}

void BookListFilterBar::setState(const State& state) {
    // Must be computed before _state is overwritten, as afterwards both sides would be equal and a
    // change of wishers would go unnoticed.
    const bool wishersChanged = state.wishers != _state.wishers || state.filter.wisherFilter != _state.filter.wisherFilter;
    _state = state;
    const ThemeData& theme = ThemeData::current();
    const book_filters::FilterState& filter = _state.filter;

    _pill->setVisible(filter.tagFilter.has_value());
    // Without a tag the pill is hidden and simply keeps its last text and style.
    if (filter.tagFilter) {
        _pill->setText(QStringLiteral("#") + *filter.tagFilter);
        _pill->setIcon(material_icon::icon(QStringLiteral("close"), Qt::white, 16));
        _pill->setStyleSheet(chipStyle(Qt::white, kRedAccent(), kRedAccent()));
    }
    // Sorting and selecting are both withdrawn while the shelf is being reordered.
    if (_sort) _sort->setVisible(!_state.reordering);

    _status->setText(filter_bar::statusButtonLabel(_translate, filter) + QStringLiteral("  ▾"));
    const bool highlighted = filter_bar::statusButtonHighlighted(filter);
    const QColor ink = highlighted ? theme.colors.primary : theme.colors.onSurface;
    _status->setIcon(material_icon::icon(QStringLiteral("filter_list"), ink, 18));
    // The highlighted look uses one colour at three strengths: full for the ink, 0.12 for the fill
    // and 0.4 for the border.
    _status->setStyleSheet(chipStyle(ink, highlighted ? tint(theme.colors.primary, 0.12) : theme.colors.surface,
                                     highlighted ? tint(theme.colors.primary, 0.4) : theme.colors.outlineVariant));
    _status->setProperty("highlighted", highlighted);

    _reset->setVisible(filter_bar::showsResetChip(filter));
    const QColor red(0xE5, 0x39, 0x35);
    _reset->setIcon(material_icon::icon(QStringLiteral("clear_all"), red, 18));
    _reset->setStyleSheet(chipStyle(red, tint(red, 0.1), tint(red, 0.3)));

    const std::optional<QString> count = filter_bar::countText(_translate, _state.shown);
    _count->setVisible(count.has_value());
    if (count) {
        _count->setText(*count);
        _count->setIcon(material_icon::icon(QStringLiteral("menu_book"), theme.colors.onSurfaceVariant, 16));
        _count->setStyleSheet(chipStyle(theme.colors.onSurfaceVariant, theme.colors.surface, theme.colors.outlineVariant));
    }

    _viewMode->setIcon(material_icon::icon(book_view_mode::iconOf(_state.viewMode), theme.colors.onSurface, 20));
    _viewMode->setText(QStringLiteral("▾"));
    _viewMode->setStyleSheet(chipStyle(theme.colors.onSurface, theme.colors.surface, theme.colors.outlineVariant));

    // With no books shown there is nothing to select, so the button goes away as the count chip
    // does.
    _select->setVisible(_state.shown > 0 && !_state.reordering);
    _select->setIcon(material_icon::icon(QStringLiteral("checklist"), theme.colors.onSurface, 20));
    _select->setToolButtonStyle(Qt::ToolButtonIconOnly);
    _select->setStyleSheet(chipStyle(theme.colors.onSurface, theme.colors.surface, theme.colors.outlineVariant));

    // An empty status compares unequal to "wanting", so no separate test for a missing filter is
    // needed.
    _wishers->setVisible(filter.statusFilter == QLatin1String("wanting"));
    // Skipping unchanged wishers keeps the existing chips alive across other updates. The count
    // test covers the first call, when _state is passed to itself and no change can be seen; with
    // no wishers the rebuild returns early.
    if (wishersChanged || _wisherRow->count() == 0) _rebuildWishers();
}

QColor BookListFilterBar::kRedAccent() { return QColor(0xFF, 0x52, 0x52); }

void BookListFilterBar::_rebuildStatusMenu() {
    // Clearing deletes the actions the menu owns, and their connections go with them, so repeated
    // openings do not pile up handlers.
    _statusMenu->clear();
    const ThemeData& theme = ThemeData::current();
    for (const filter_bar::MenuEntry& entry :
         filter_bar::menuEntries(_state.filter, _state.canBorrowBooks, _state.canLendBooks)) {
        if (entry.header) {
            QAction* header = _statusMenu->addAction(_translate(entry.labelKey).toUpper());
            // A disabled action serves as a heading: it is visible but cannot be chosen.
            header->setEnabled(false);
            continue;
        }
        const bool scope = entry.value.startsWith(QLatin1String("own:"));
        // These two statuses keep their colour even when not chosen. With "read" as the filter,
        // "read" is green and "wanting" red, while "to_read" gets the neutral ink.
        const bool ownColour = entry.current || entry.value == QLatin1String("uncategorized") ||
                               entry.value == QLatin1String("wanting");
        // "clear" has no colour of its own; its default QColor is invalid, so it falls back to the
        // neutral ink.
        const QColor iconColour = !scope && ownColour && entry.color.isValid() ? entry.color : theme.colors.onSurfaceVariant;
        QAction* action = _statusMenu->addAction(material_icon::icon(entry.icon, iconColour, 20), _translate(entry.labelKey));
        action->setData(entry.value);
        action->setObjectName(QStringLiteral("filterEntry_") + entry.value);
        if (entry.checked) {
            // Made checkable only when checked, so the other entries show no check mark.
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (entry.current) {
            QFont f = action->font();
            f.setBold(true);
            action->setFont(f);
        }
        // The handler runs long after this loop, so it captures a copy of the value and not the
        // loop's entry.
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [this, value] { emit statusEntryChosen(value); });
    }
}

void BookListFilterBar::_rebuildViewMenu() {
    _viewMenu->clear();
    const ThemeData& theme = ThemeData::current();
    QList<ViewMode> modes{ViewMode::coverGrid, ViewMode::spineShelf, ViewMode::list};
    // The grouped view is offered only with its module on. If it is still the current mode after
    // that, no entry is checked.
    if (_state.collectionsGrouping) modes.append(ViewMode::groupedCollections);
    for (ViewMode mode : modes) {
        const bool current = mode == _state.viewMode;
        QAction* action = _viewMenu->addAction(
            material_icon::icon(book_view_mode::iconOf(mode), current ? theme.colors.primary : theme.colors.onSurface, 20),
            _translate(book_view_mode::labelKeyOf(mode)));
        action->setObjectName(QStringLiteral("viewMode_") + book_view_mode::keyOf(mode));
        action->setCheckable(true);
        action->setChecked(current);
        if (current) {
            QFont f = action->font();
            f.setBold(true);
            action->setFont(f);
        }
        connect(action, &QAction::triggered, this, [this, mode] { emit viewModeChosen(mode); });
    }
}

// Replaces the whole chips widget, since the names and the chosen wisher are handed to it on
// construction.
void BookListFilterBar::_rebuildWishers() {
    while (QLayoutItem* item = _wisherRow->takeAt(0)) {
        // Deletion is deferred because a chip's own callback may still be running, when a listener
        // of wisherChosen calls setState at once. The layout item is not a QObject and takeAt
        // passes it to the caller, so it is deleted directly.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (_state.wishers.isEmpty()) return;
    _wisherRow->addWidget(new WisherFilterChips(
        _state.wishers, _state.filter.wisherFilter, [this](const std::optional<QString>& name) { emit wisherChosen(name); },
        _translate, _wishers));
}
