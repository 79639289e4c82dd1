/*
 * Follows one press from mouse down to its end as activation, long press or cancellation. _press()
 * and _release() drive the shrinking, while the timer decides whether a hold became a long press.
 * The mouse handlers share _pressing, _pressedRow and _longPressed; keys and context menus call
 * the callbacks directly.
 */
#include "widgets/controls/pressable_tile_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

PressableTileView::PressableTileView(int longPressMs, QWidget* parent) : QListView(parent) {
    _longPress.setSingleShot(true);
    _longPress.setInterval(longPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (!_pressing) return;
        _longPressed = true;
        const int row = _pressedRow;
        // Released before the callback, so the tile is already growing back whatever the callback
        // opens.
        _release();
        if (onLongPress) onLongPress(row);
    });
    _shrink.setDuration(120);
    _shrink.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_shrink, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _scale = v.toReal();
        viewport()->update();
    });
    connect(&_shrink, &QVariantAnimation::finished, this, [this] {
        // The row is kept until the tile is back at full size, since scaleOf() applies the
        // animated scale only to that row.
        if (!_pressing) _pressedRow = -1;
    });
}

int PressableTileView::tileAt(const QPointF& pos) const {
    const QModelIndex index = indexAt(pos.toPoint());
    return index.isValid() && tileRect(visualRect(index)).contains(pos) ? index.row() : -1;
}

void PressableTileView::_press(int row) {
    _pressedRow = row;
    _pressing = true;
    _shrink.stop();
    // Starts from the scale reached so far: a tile let go at 0.96 grows from 0.96 instead of
    // jumping.
    _shrink.setStartValue(_scale);
    _shrink.setEndValue(0.93);
    _shrink.start();
}

void PressableTileView::_release() {
    _pressing = false;
    _longPress.stop();
    _shrink.stop();
    _shrink.setStartValue(_scale);
    _shrink.setEndValue(1.0);
    _shrink.start();
}

void PressableTileView::mousePressEvent(QMouseEvent* event) {
    _longPressed = false;
    if (event->button() != Qt::LeftButton) return QListView::mousePressEvent(event);
    const int row = tileAt(event->position());
    // A press in the gap around a tile changes neither the current item nor the press state.
    if (row < 0) return;
    setCurrentIndex(model()->index(row, 0));
    _pressPos = event->position().toPoint();
    _press(row);
    if (holdIsLongPress(row)) _longPress.start();
}

void PressableTileView::mouseMoveEvent(QMouseEvent* event) {
    // Sliding off the tile cancels the press.
    if (_pressing && (tileAt(event->position()) != _pressedRow ||
                      (event->position().toPoint() - _pressPos).manhattanLength() > 12)) {
        _release();
    }
    QListView::mouseMoveEvent(event);
}

void PressableTileView::mouseReleaseEvent(QMouseEvent* event) {
    // Read before _release(), which clears _pressing.
    const bool pressed = _pressing;
    const int row = _pressedRow;
    if (pressed) _release();
    if (event->button() != Qt::LeftButton || !pressed || _longPressed) return;
    if (indexAt(event->position().toPoint()).row() == row && onActivate) onActivate(row);
}

void PressableTileView::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse picks the item under the pointer, anywhere in its cell; the keyboard has no such
    // position, so the current item is used.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid() && onLongPress) onLongPress(index.row());
}

void PressableTileView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid() && onActivate) onActivate(current.row());
        return;
    case Qt::Key_Menu:
        if (current.isValid() && onLongPress) onLongPress(current.row());
        return;
    default: QListView::keyPressEvent(event);
    }
}
