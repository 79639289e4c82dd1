#pragma once

// The shelf browser's grid: one row of a model per shelf card, painted by a delegate (its icon and
// total, its name, and under it the sub-shelves chip or the book count, and the actions button)
// in a list view laid out in two or three columns. The list takes the keyboard focus: the arrows
// move between the cards, Enter or Space opens the current one, the menu key (or the card's
// actions button, or a right click) asks for its actions, which the screen builds only then.

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QString>
#include <QStyledItemDelegate>

#include "models/tag.h"

// What one card shows.
struct ShelfCardContent {
    Tag tag;
    QString total;
    // Empty for a shelf without children.
    QString subShelves;
    QString books;
    QString actionsTooltip;
};

class ShelfCardModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfCardModel)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TotalRole,       // the count in the pill
        SubShelvesRole,  // empty without sub-shelves
        BooksRole,
        ActionsTooltipRole,
    };

    explicit ShelfCardModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces every card (the screen rebuilds its page on every change).
    void setCards(QList<ShelfCardContent> cards);
    const ShelfCardContent& card(int row) const { return _cards.at(row); }
    const QList<ShelfCardContent>& cards() const { return _cards; }
    // The row of the shelf named `name`, or -1.
    int rowNamed(const QString& name) const;

private:
    QList<ShelfCardContent> _cards;
};

// The card colours by position (modulo 8); the dark theme has a palette of its own.
struct ShelfCardLook {
    QColor background;
    QColor foreground;
    QColor pill;
};
ShelfCardLook shelfCardLook(int position, bool dark);

// Paints a card as the card widgets looked, inside the grid cell the view gives it.
class ShelfCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfCardDelegate)

public:
    explicit ShelfCardDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void setDark(bool dark) { _dark = dark; }
    // The grid the view lays the cells out in: its width, its columns, how many of them hold a
    // card, and a cell's size.
    void setGrid(int width, int columns, int filled, QSize cell);
    // The card inside a cell the view placed, and its actions button.
    QRect cardRect(const QRect& cell) const;
    static QRect menuButtonRect(const QRect& card);

private:
    bool _dark = false;
    int _width = 0;
    int _columns = 1;
    int _filled = 1;
    QSize _cell;
};

// The grid of cards; it takes the height of all its rows, the page around it scrolls.
class ShelfCardListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfCardListView)

public:
    explicit ShelfCardListView(ShelfCardModel* model, int columns, bool dark, QWidget* parent = nullptr);

    ShelfCardModel* cardModel() const { return _model; }
    int columns() const { return _columns; }
    // The card of a row and its actions button in viewport coordinates; empty off the grid.
    QRect cardRect(int row) const;
    QRect menuButtonRect(int row) const;
    // Asks for the actions of a row, under its actions button.
    void requestActions(int row);

signals:
    void opened(int row);
    // `at`: where the menu pops up, in global coordinates.
    void actionsRequested(int row, QPoint at);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitGrid();

    ShelfCardModel* _model;
    ShelfCardDelegate* _delegate;
    int _columns;
    QPersistentModelIndex _pressed;
};

namespace shelf_card {

// The card's height and the gap between two cards, across and down.
constexpr int kCardHeight = 128;
constexpr int kGap = 12;

// The left edge and the width of column `column` of `columns` in a grid `width` wide, of which
// `filled` hold a card, as a grid layout shares the width out.
QPair<int, int> columnSpan(int width, int columns, int filled, int column);

}  // namespace shelf_card
