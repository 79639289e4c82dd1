#pragma once

// The small badge on the cover of a wished book that says another library of the network holds
// it: a round badge in the primary colour with a people icon. The label (which libraries) is
// the badge's tooltip and accessible text, given by the views that place it.

#include <QRectF>
#include <QString>

class QPainter;

namespace wishlist_availability_badge {

// The badge's diameter.
constexpr qreal kDiameter = 22;

// Paints the badge for `label` with its bottom-left corner at `bottomLeft` (nothing for an empty
// label or a space narrower than the badge); gives the rectangle it took.
QRectF paint(QPainter& painter, const QPointF& bottomLeft, qreal maxWidth, const QString& label);

}  // namespace wishlist_availability_badge
