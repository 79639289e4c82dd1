#include "screens/library/book_sort_control.h"

#include <QAction>
#include <QMenu>

#include "providers/sort_preference_provider.h"
#include "widgets/material_icon.h"

BookSortControl::BookSortControl(SortPreferenceProvider& sortPrefs, TranslateFn translate, QWidget* parent)
    : QToolButton(parent), _sortPrefs(sortPrefs), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("bookSortControl"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // The face's own arrow tells the direction; the menu needs no second one.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("bookSortMenu"));
    setMenu(_menu);
    // Entries are rebuilt only between menu openings, never while one of them is being handled.
    connect(&_sortPrefs, &SortPreferenceProvider::changed, this, &BookSortControl::_refreshFace);
    connect(_menu, &QMenu::aboutToShow, this, &BookSortControl::_buildSortMenuItems);
    _refreshFace();
    _buildSortMenuItems();
}

void BookSortControl::setHasTagFilter(bool hasTagFilter) {
    if (hasTagFilter == _hasTagFilter) return;
    _hasTagFilter = hasTagFilter;
    _buildSortMenuItems();
}

void BookSortControl::_refreshFace() {
    const TranslateFn& translate = _translate;
    const bool byAuthor = _sortPrefs.sortBy() == SortBy::author;
    const bool ascending = _sortPrefs.sortDir() == SortDir::asc;
    const QString field =
        byAuthor ? translate(QStringLiteral("sort_field_author")) : translate(QStringLiteral("sort_field_title"));
    const QString direction = ascending ? translate(QStringLiteral("sort_direction_ascending"))
                                        : translate(QStringLiteral("sort_direction_descending"));
    const QString by = translate(QStringLiteral("sort_by_label"));
    setIcon(material_icon::icon(QStringLiteral("sort"), palette().color(QPalette::ButtonText), 18));
    setText(field + QStringLiteral("  ") + (ascending ? QStringLiteral("↓") : QStringLiteral("↑")));
    setToolTip(by + QStringLiteral(": ") + field + QStringLiteral(" - ") + direction);
    setAccessibleName(by + QStringLiteral(": ") + field + QStringLiteral(", ") + direction);
}

void BookSortControl::_buildSortMenuItems() {
    _menu->clear();
    const TranslateFn& translate = _translate;
    const QColor color = palette().color(QPalette::WindowText);
    const QString author = translate(QStringLiteral("sort_field_author"));
    const QString title = translate(QStringLiteral("sort_field_title"));
    struct Entry {
        SortAction action;
        QString label;
        bool ascending;
        SortBy field;
    };
    const Entry entries[] = {
        {SortAction::authorAsc, author + QStringLiteral(" (A-Z)"), true, SortBy::author},
        {SortAction::authorDesc, author + QStringLiteral(" (Z-A)"), false, SortBy::author},
        {SortAction::titleAsc, title + QStringLiteral(" (A-Z)"), true, SortBy::title},
        {SortAction::titleDesc, title + QStringLiteral(" (Z-A)"), false, SortBy::title},
    };
    for (const Entry& e : entries) {
        QAction* action = _menu->addAction(
            material_icon::icon(e.ascending ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"), color,
                                18),
            e.label);
        action->setCheckable(true);
        action->setChecked(_sortPrefs.sortBy() == e.field &&
                           _sortPrefs.sortDir() == (e.ascending ? SortDir::asc : SortDir::desc));
        connect(action, &QAction::triggered, this, [this, a = e.action] { _onSortActionSelected(a); });
    }
    if (_hasTagFilter) {
        _menu->addSeparator();
        QAction* reorder = _menu->addAction(material_icon::icon(QStringLiteral("drag_handle"), color, 18),
                                            translate(QStringLiteral("reorder_manual")));
        connect(reorder, &QAction::triggered, this, [this] { _onSortActionSelected(SortAction::manualReorder); });
    }
}

void BookSortControl::_onSortActionSelected(SortAction action) {
    switch (action) {
        case SortAction::authorAsc:
            _sortPrefs.setSortBy(SortBy::author);
            _sortPrefs.setSortDir(SortDir::asc);
            break;
        case SortAction::authorDesc:
            _sortPrefs.setSortBy(SortBy::author);
            _sortPrefs.setSortDir(SortDir::desc);
            break;
        case SortAction::titleAsc:
            _sortPrefs.setSortBy(SortBy::title);
            _sortPrefs.setSortDir(SortDir::asc);
            break;
        case SortAction::titleDesc:
            _sortPrefs.setSortBy(SortBy::title);
            _sortPrefs.setSortDir(SortDir::desc);
            break;
        case SortAction::manualReorder:
            emit manualReorderRequested();
            break;
    }
}
