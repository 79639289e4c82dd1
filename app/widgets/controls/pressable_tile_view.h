#pragma once

// A list view of painted tiles that shrink while pressed. A click on a tile, or Return, Enter or
// Space on the current one, activates it; holding it, a right click or the Menu key is its long
// press. The grids of collection cards and of collection stacks share it.

#include <functional>

#include <QListView>
#include <QTimer>
#include <QVariantAnimation>

class PressableTileView : public QListView {
public:
    std::function<void(int)> onActivate;
    std::function<void(int)> onLongPress;

    // The tile inside an item's cell: a press outside it is no press of the tile.
    virtual QRectF tileRect(const QRect& cell) const = 0;
    // The scale the tile of `row` is drawn at: below 1 while it is pressed.
    qreal scaleOf(int row) const { return row == _pressedRow ? _scale : 1.0; }

protected:
    PressableTileView(int longPressMs, QWidget* parent);

    // Whether holding the tile of `row` is its long press (a right click always is).
    virtual bool holdIsLongPress(int) const { return true; }
    // The row of the tile under `pos`; -1 between tiles.
    int tileAt(const QPointF& pos) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _press(int row);
    void _release();

    int _pressedRow = -1;
    bool _pressing = false;
    bool _longPressed = false;
    qreal _scale = 1.0;
    QPoint _pressPos;
    QTimer _longPress;
    QVariantAnimation _shrink;
};
