#pragma once

// The book list's sort control: a button showing the order in force, opening a menu of the four
// orders (and manual reordering while a shelf is shown).

#include <QToolButton>

#include "utils/translation_lookup.h"

class QMenu;
class SortPreferenceProvider;
struct ThemeData;

class BookSortControl final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookSortControl)

public:
    BookSortControl(SortPreferenceProvider& sortPrefs, TranslateFn translate, QWidget* parent = nullptr);

    // Manual reordering is offered only while the list has a shelf filter.
    void setHasTagFilter(bool hasTagFilter);

    // The menu as it is now: the same entries the user sees.
    QMenu* sortMenu() const { return _menu; }

    // The menu's colours in a theme; the entry under the pointer has the highlight behind it.
    struct MenuColors {
        QColor background;
        QColor highlight;
        QColor text;  // labels and entry icons
        QColor check;
    };
    static MenuColors menuColors(const ThemeData& theme);

signals:
    void manualReorderRequested();

private:
    enum class SortAction { authorAsc, authorDesc, titleAsc, titleDesc, manualReorder };

    void _refreshFace();
    void _buildSortMenuItems();
    void _onSortActionSelected(SortAction action);

    SortPreferenceProvider& _sortPrefs;
    TranslateFn _translate;
    QMenu* _menu = nullptr;
    bool _hasTagFilter = false;
};
