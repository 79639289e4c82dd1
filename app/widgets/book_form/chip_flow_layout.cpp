/*
 * Places chips from left to right and starts a new row when the next one does not fit. One routine
 * serves both measuring and placing, so the reported height and the real positions agree.
 */
#include "widgets/book_form/chip_flow_layout.h"

#include <QWidget>

ChipFlowLayout::ChipFlowLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Frees the layout items only; the widgets belong to their parent.
ChipFlowLayout::~ChipFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ChipFlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* ChipFlowLayout::takeAt(int index) {
    // The null result also ends the loops in the destructor and clear().
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

QSize ChipFlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void ChipFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

void ChipFlowLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        // Deferred, so a chip may trigger the clearing from its own signal.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    invalidate();
}

int ChipFlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->widget() && item->widget()->isHidden()) continue;
        const QSize hint = item->sizeHint();
        // The right edge of a QRect is one less than x plus width, hence the 1. Three chips of 40
        // with gap 8 in width 100: the third would end at 136 and wraps. A too wide chip stays put
        // if it is first in its row.
        if (x + hint.width() > area.right() + 1 && rowHeight > 0) {
            x = area.x();
            y += rowHeight + _gap;
            rowHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _gap;
        rowHeight = qMax(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + m.bottom();
}
