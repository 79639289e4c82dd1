#pragma once

// The red "new" bands: the one crossing a cover card's lower right corner and the one across a
// spine's foot. Both are tilted by -0.1 radian about their centre.

#include <QRectF>
#include <QString>

#include "utils/ownership_mark.h"

class QImage;
class QPainter;

class NewCornerBand final {
public:
    NewCornerBand() = delete;

    static constexpr qreal kTilt = -0.1;  // radian
    static constexpr qreal kOverhang = 6;
    static constexpr qreal kAboveBottom = 12;

    // The upright band for `text` (the translated "badge_new", shown upper case).
    static QSizeF size(const QString& text);
    // Where the upright band lies on a card: right end 6 past the right edge, bottom 12 above
    // the card's bottom.
    static QRectF rectOn(const QRectF& card, const QString& text);
    static void paint(QPainter& painter, const QRectF& card, const QString& text, OwnershipMark mark);
    // All that paint() may touch: the tilted band with its shadow.
    static QRectF paintedRectOn(const QRectF& card, const QString& text);

    // The spine's band: the spine's width plus 8, 3 past each side, its bottom at 4 % of the
    // spine's height above the foot.
    static QRectF spineBandRect(const QRectF& spine);
    static void paintOnSpine(QPainter& painter, const QRectF& spine, const QString& text, OwnershipMark mark);
    // The same into a spine's image (of its device pixel ratio), with what all spines of a size
    // share kept.
    static void paintOnSpine(QImage& image, const QRectF& spine, const QString& text, OwnershipMark mark);
};
