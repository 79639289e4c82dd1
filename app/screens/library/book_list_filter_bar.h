#pragma once

// The row of controls above the book list: the tag pill, the sort control, the status and
// ownership menu, the reset chip, the count of shown books, the view-mode selector and the
// select button; below it, while wished books are shown, the chips of the household's wishers.

#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "screens/library/book_view_mode.h"
#include "utils/book_filters.h"
#include "utils/translation_lookup.h"

class BookSortControl;
class QHBoxLayout;
class QMenu;
class QToolButton;

namespace filter_bar {

// The label key of a status filter on the button; "filter_all" for none or an unknown one.
QString statusLabelKey(const std::optional<QString>& status);
QString scopeLabelKey(const QString& scope);
// The button's text: the status label, " · " and the scope label when both are set.
QString statusButtonLabel(const TranslateFn& translate, const book_filters::FilterState& filter);
bool statusButtonHighlighted(const book_filters::FilterState& filter);
bool showsResetChip(const book_filters::FilterState& filter);
// The count chip's text; nothing for an empty list.
std::optional<QString> countText(const TranslateFn& translate, int shown);

struct MenuEntry {
    QString value;     // empty for a header
    QString labelKey;
    QString icon;      // empty for a header
    QColor color;      // the entry's own colour (statuses)
    bool header = false;
    bool checked = false;  // the check mark of "clear"
    bool current = false;  // bold, in its colour (status) or the primary colour (scope)
};
// The status and ownership menu, in order.
QList<MenuEntry> menuEntries(const book_filters::FilterState& filter, bool canBorrowBooks, bool canLendBooks);

}  // namespace filter_bar

class BookListFilterBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookListFilterBar)

public:
    struct State {
        book_filters::FilterState filter;
        int shown = 0;
        bool reordering = false;
        ViewMode viewMode = ViewMode::coverGrid;
        bool canBorrowBooks = true;
        bool canLendBooks = true;
        // The collections module is on: the view menu offers the grouped view.
        bool collectionsGrouping = false;
        // The wishers of the wished books; the chips row shows while the status is "wanting".
        QStringList wishers;
    };

    // `sortControl` (may be null) is placed in the bar and kept by it.
    BookListFilterBar(TranslateFn translate, BookSortControl* sortControl, QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return _state; }

    QToolButton* statusButton() const { return _status; }
    QToolButton* pill() const { return _pill; }
    QToolButton* resetChip() const { return _reset; }
    QToolButton* countChip() const { return _count; }
    QToolButton* viewModeSelector() const { return _viewMode; }
    QToolButton* selectButton() const { return _select; }
    QWidget* wisherChips() const { return _wishers; }
    // The menus as the user would open them now.
    QMenu* statusMenu() const { return _statusMenu; }
    QMenu* viewModeMenu() const { return _viewMenu; }

signals:
    void statusEntryChosen(const QString& value);
    void pillPressed();
    void resetPressed();
    void viewModeChosen(ViewMode mode);
    void selectPressed();
    void wisherChosen(const std::optional<QString>& name);

private:
    static QColor kRedAccent();
    void _rebuildStatusMenu();
    void _rebuildViewMenu();
    void _rebuildWishers();

    TranslateFn _translate;
    State _state;
    BookSortControl* _sort = nullptr;
    QToolButton* _pill = nullptr;
    QToolButton* _status = nullptr;
    QToolButton* _reset = nullptr;
    QToolButton* _count = nullptr;
    QToolButton* _viewMode = nullptr;
    QToolButton* _select = nullptr;
    QMenu* _statusMenu = nullptr;
    QMenu* _viewMenu = nullptr;
    QWidget* _wishers = nullptr;
    QHBoxLayout* _wisherRow = nullptr;
};
