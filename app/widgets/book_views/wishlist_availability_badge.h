#pragma once

// The small badge on the cover of a wished book that says which library can provide it. The wish
// lists own its look; until they paint their own, a neutral dark pill with the text stands in.

#include <functional>

#include <QRectF>
#include <QString>

class QPainter;

namespace wishlist_availability_badge {

// Paints the badge for `label` with its bottom-left corner at `bottomLeft`, at most `maxWidth`
// wide; gives the rectangle it took.
using Painter = std::function<QRectF(QPainter& painter, const QPointF& bottomLeft, qreal maxWidth, const QString& label)>;

QRectF paint(QPainter& painter, const QPointF& bottomLeft, qreal maxWidth, const QString& label);
// Replaces the look (the wish lists install theirs); an empty painter restores the neutral one.
void setPainter(Painter painter);

}  // namespace wishlist_availability_badge
