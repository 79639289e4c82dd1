#include "widgets/book_views/wishlist_availability_badge.h"

#include <QPainter>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace wishlist_availability_badge {

QRectF paint(QPainter& painter, const QPointF& bottomLeft, qreal maxWidth, const QString& label) {
    if (label.isEmpty() || maxWidth < kDiameter) return {};
    const ThemeData& theme = ThemeData::current();
    const QRectF box(bottomLeft.x(), bottomLeft.y() - kDiameter, kDiameter, kDiameter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A thin ring in the surface colour keeps the badge apart from any cover under it.
    painter.setPen(QPen(theme.colors.surface, 1.5));
    painter.setBrush(theme.colors.primary);
    painter.drawEllipse(box);
    material_icon::paint(painter, box, QStringLiteral("people"), theme.colors.onPrimary, 14);
    painter.restore();
    return box;
}

}  // namespace wishlist_availability_badge
