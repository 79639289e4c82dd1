#pragma once

// The pile of a collection: up to four covers, tilted by a fixed table so that the top one stands
// straight, with the collection tag, the book count and the owned-of-total pill; and the coloured
// block of a collection without covers. Painters for item delegates, not widgets.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

class QPainter;

namespace collection_stack {

// A layer's turn in degrees (positive: clockwise) and its shift after the turn.
struct Pose {
    qreal angle = 0;
    qreal dx = 0;
    qreal dy = 0;
    bool operator==(const Pose&) const = default;
};

// How far the favourite ribbon rises above the covers, and the room kept for it above a pile.
inline constexpr qreal kRibbonRise = 14.76;
inline constexpr int kMaxLayers = 4;

// The last `layers` rows of the pose table, lowest layer first (1..4 layers).
QList<Pose> posesFor(int layers);

struct Geometry {
    int layers = 1;
    QSizeF layer;      // every layer's size
    QPointF margin;    // (mx, my): where the untilted layer box lies in the pile's place
    QList<Pose> poses;
    // The untilted layer box in the place's coordinates.
    QRectF coversRect() const { return {margin, layer}; }
};

// The pile for `coverCount` covers in a place of `place` (an empty list still gives one layer).
Geometry geometryFor(const QSizeF& place, int coverCount);
// Maps layer `i`'s untilted box onto where it is drawn: turned about its centre, then shifted.
QTransform layerTransform(const Geometry& geometry, int i);

struct Progress {
    qreal fraction = 0;  // 0 .. 1
    bool complete = false;
};
Progress progressOf(int owned, int total);

struct Pile {
    QStringList coverUrls;  // the first lies lowest
    int totalCount = 0;
    int ownedCount = 0;
    bool isFavorite = false;
};

// `tag`: the translated collection tag (shown upper-cased). `place` holds the pile only; the
// ribbon and the count badge may reach outside it.
void paintPile(QPainter& painter, const QRectF& place, const Pile& pile, const QString& tag, qreal devicePixelRatio);

// The coloured block of a collection without covers: 0.94 of the width, no taller than the
// place nor than a cover's proportions allow.
QSizeF fallbackSize(const QSizeF& place);
// Every channel 60 + (|hash| shifted right by 0, 8, 16 bits, modulo 140).
QColor colorFromHash(qint64 hash);
// The hash of a name: equal texts give equal codes, from one run to the next.
qint32 nameHash(const QString& name);
QColor colorFromName(const QString& name);
void paintColoredFallback(QPainter& painter, const QRectF& place, const QString& storedName, bool isFavorite);

}  // namespace collection_stack
