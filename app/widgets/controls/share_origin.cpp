/*
 * Measures a widget in its window's coordinates, then clips that box to the window or falls back
 * to a point at the centre.
 */
#include "widgets/controls/share_origin.h"

#include <QWidget>

QRectF shareOriginFor(std::optional<QSizeF> windowSize, std::optional<QRectF> box) {
    const QRectF screen(QPointF(0, 0), windowSize.value_or(QSizeF(400, 800)));
    if (box && box->width() > 0 && box->height() > 0) {
        // In a 400 x 800 window, a 40 x 40 box at (380, 10) is cut to 20 x 40; a box wholly
        // outside leaves nothing and takes the fallback.
        const QRectF visible = box->intersected(screen);
        if (visible.width() > 0 && visible.height() > 0) return visible;
    }
    return QRectF(screen.center() - QPointF(0.5, 0.5), QSizeF(1, 1));
}

QRectF shareOrigin(const QWidget* view) {
    if (!view) return shareOriginFor(std::nullopt, std::nullopt);
    const QWidget* window = view->window();
    std::optional<QRectF> box;
    // A widget that was never shown has a made-up size, not a laid-out one.
    if (view->isVisible() && view != window) {
        box = QRectF(QPointF(view->mapTo(window, QPoint(0, 0))), QSizeF(view->size()));
    } else if (view->isVisible()) {
        box = QRectF(QPointF(0, 0), QSizeF(view->size()));
    }
    return shareOriginFor(QSizeF(window->size()), box);
}
