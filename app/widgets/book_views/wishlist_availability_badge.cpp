#include "widgets/book_views/wishlist_availability_badge.h"

#include <QFontMetricsF>
#include <QPainter>

#include "theme/app_design.h"
#include "widgets/book_views/book_view_support.h"

namespace wishlist_availability_badge {

namespace {

QRectF paintNeutral(QPainter& painter, const QPointF& bottomLeft, qreal maxWidth, const QString& label) {
    const QFont font = book_view::fontOf(10, 600);
    const QFontMetricsF metrics(font);
    const qreal padding = 6;
    const QString shown = metrics.elidedText(label, Qt::ElideRight, std::max<qreal>(0, maxWidth - 2 * padding));
    const QRectF box(bottomLeft.x(), bottomLeft.y() - (metrics.height() + 4), metrics.horizontalAdvance(shown) + 2 * padding,
                     metrics.height() + 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::black, 0.7));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, shown);
    painter.restore();
    return box;
}

Painter& current() {
    static Painter painter;
    return painter;
}

}  // namespace

QRectF paint(QPainter& painter, const QPointF& bottomLeft, qreal maxWidth, const QString& label) {
    if (label.isEmpty()) return {};
    return current() ? current()(painter, bottomLeft, maxWidth, label) : paintNeutral(painter, bottomLeft, maxWidth, label);
}

void setPainter(Painter painter) { current() = std::move(painter); }

}  // namespace wishlist_availability_badge
