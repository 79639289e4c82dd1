/*
 * Shows the sort order in force on a tool button and changes it through the button's menu. The
 * order lives in the SortPreferenceProvider; the control keeps no copy and reads field and
 * direction again for each refresh of the face and each build of the menu. Choosing an order
 * writes both to the provider, whose changed signal refreshes the face, while the check marks
 * follow when the menu next opens. Manual reordering is no stored order: it is passed on as a
 * signal, and its entry exists only while a tag filter is set.
 */
#include "screens/library/book_sort_control.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include "state/sort_preference_provider.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"

namespace {

// The size and margin serve both the painted check and the item padding in the style sheet, so
// changing them here keeps the two in step.
constexpr int kCheckSize = 18;
constexpr int kCheckMargin = 12;

// The sort menu: the order in force carries a trailing check mark (the style draws none for an
// entry that has an icon), and the menu stays inside its window.
class SortMenu final : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints the entries first; done afterwards, it would cover the check
        // marks.
        QMenu::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor check = BookSortControl::menuColors(ThemeData::current()).check;
        for (QAction* action : actions()) {
            if (!action->isCheckable() || !action->isChecked()) continue;
            const QRect item = actionGeometry(action);
            // The check sits kCheckMargin from the right edge and is centred in height. For an
            // item at the origin, 200 wide and 30 high, the box starts at x = 199 + 1 - 12 - 18 =
            // 170 and y = 14 + 1 - 9 = 6.
            const QRectF box(item.right() + 1 - kCheckMargin - kCheckSize, item.center().y() + 1 - kCheckSize / 2.0,
                             kCheckSize, kCheckSize);
            material_icon::paint(p, box, QStringLiteral("check"), check, kCheckSize);
        }
    }

    void showEvent(QShowEvent* event) override {
        QMenu::showEvent(event);
        // The parent is the sort button, so this is the window that holds it. Only the corrected
        // corner is applied, which means the menu is shifted and never resized here.
        if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
            const QRect inside = WindowSheet::keptInside(geometry(), WindowSheet::windowArea(window));
            if (inside != geometry()) move(inside.topLeft());
        }
    }
};

}  // namespace

BookSortControl::MenuColors BookSortControl::menuColors(const ThemeData& theme) {
    namespace ac = accessible_colors;
    MenuColors c;
    // The surface colour may be see-through, so it is flattened onto the page before anything is
    // blended on it.
    c.background = ac::composite(theme.colors.surface, theme.scaffoldBackground);
    // The same highlight as the application's menu rule.
    c.highlight = ac::composite(withAlpha(theme.colors.primary, 0.12), c.background);
    // The text and the check are measured on the highlight, since the same ink stays in use when
    // an entry is highlighted.
    c.text = ac::readableOn(c.highlight, theme.colors.onSurface, 4.5);
    c.check = ac::readableOn(c.highlight, theme.colors.primary, 3.0);
    return c;
}

// The provider is held by reference and has to outlive the control. The menu must be created
// before the two refresh steps at the end, because building the entries uses it.
BookSortControl::BookSortControl(SortPreferenceProvider& sortPrefs, TranslateFn translate, QWidget* parent)
    : QToolButton(parent), _sortPrefs(sortPrefs), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("bookSortControl"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // The face's own arrow tells the direction; the menu needs no second one.
    setStyleSheet(style_sheets::noMenuIndicator());
    _menu = new SortMenu(this);
    _menu->setObjectName(QStringLiteral("bookSortMenu"));
    // Room on the right for the check mark.
    _menu->setStyleSheet(QStringLiteral("QMenu::item { padding: 6px %1px 6px 16px; }")
                             .arg(kCheckMargin + kCheckSize + 12));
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
    // The arrow points down for ascending order, matching the icons of the menu entries. The tool
    // tip and the accessible name put the direction into words.
    setText(field + QStringLiteral("  ") + (ascending ? QStringLiteral("↓") : QStringLiteral("↑")));
    setToolTip(by + QStringLiteral(": ") + field + QStringLiteral(" - ") + direction);
    setAccessibleName(by + QStringLiteral(": ") + field + QStringLiteral(", ") + direction);
}

void BookSortControl::_buildSortMenuItems() {
    // Clearing also deletes the old actions, which the menu owns, and their connections go with
    // them. No pointer to an entry may be kept across a rebuild.
    _menu->clear();
    const TranslateFn& translate = _translate;
    const QColor color = menuColors(ThemeData::current()).text;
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
        // Field and direction must both match, so at most one entry is checked. A click toggles a
        // checkable action by itself, so choosing the order already in force would clear its mark;
        // the rebuild at the next opening sets it again from the provider.
        action->setChecked(_sortPrefs.sortBy() == e.field &&
                           _sortPrefs.sortDir() == (e.ascending ? SortDir::asc : SortDir::desc));
        // The action is captured by value because `entries` is gone by the time the entry is
        // triggered.
        connect(action, &QAction::triggered, this, [this, a = e.action] { _onSortActionSelected(a); });
    }
    if (_hasTagFilter) {
        _menu->addSeparator();
        // Not checkable, so the menu's painting passes over it and it never carries a mark.
        QAction* reorder = _menu->addAction(material_icon::icon(QStringLiteral("drag_handle"), color, 18),
                                            translate(QStringLiteral("reorder_manual")));
        connect(reorder, &QAction::triggered, this, [this] { _onSortActionSelected(SortAction::manualReorder); });
    }
}

// Field and direction are set by two calls, so the provider passes through a mixed order: going
// from title descending to author ascending, it holds author descending in between.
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
            // The stored order stays as it is; whoever handles the signal starts the reordering.
            emit manualReorderRequested();
            break;
    }
}
