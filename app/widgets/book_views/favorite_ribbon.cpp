/*
 * Paints the favourite marks as vector shapes scaled from a single width: a notched ribbon with a
 * star, and a star on its own. Both painters share starPath(), and the two widgets build a painter
 * for each paint event, so they pick up the current theme's surface colour at every repaint.
 */
#include "widgets/book_views/favorite_ribbon.h"

#include <cmath>
#include <numbers>

#include <QPainter>

#include "theme/app_design.h"
#include "theme/theme_data.h"

const QColor FavoriteRibbonPainter::kTeal = QColor::fromRgba(0xFF3D8B83);

// Walks ten corners in steps of 36 degrees, outer radius on even steps and inner on odd ones.
// Subtracting 90 puts the first corner straight up, at (cx, cy - outerRadius), because y grows
// downwards.
QPainterPath starPath(qreal cx, qreal cy, qreal outerRadius, qreal innerRadius) {
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        const qreal angle = (k * 36.0 - 90.0) * std::numbers::pi / 180.0;
        const qreal r = k % 2 == 0 ? outerRadius : innerRadius;
        const QPointF p(cx + r * std::cos(angle), cy + r * std::sin(angle));
        k == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

QPolygonF FavoriteRibbonPainter::bandOutline() const {
    const qreal cx = size().width() / 2, half = 0.5 * _w, h = size().height();
    const qreal top = 1.3695 * _w;  // 16.434 for w = 12, under the star's lower points
    // The fourth point is the notch in the lower edge; for a width of 12 it lies 6.84 above the
    // bottom.
    return QPolygonF({QPointF(cx - half, top), QPointF(cx + half, top), QPointF(cx + half, h),
                      QPointF(cx, h - 0.57 * _w), QPointF(cx - half, h)});
}

void FavoriteRibbonPainter::paint(QPainter& painter, const QPointF& topLeft) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(topLeft);
    QPainterPath band;
    band.addPolygon(bandOutline());
    // addPolygon() leaves the path open, and without this the stroke would miss the left edge.
    band.closeSubpath();
    painter.fillPath(band, kTeal);
    painter.strokePath(band, QPen(withAlpha(Qt::black, 0.18), 0.064 * _w));
    const QPainterPath star = starPath(starCentre().x(), starCentre().y(), outerRadius(), 0.44 * outerRadius());
    painter.fillPath(star, _starFill);
    QPen outline(kTeal, 0.115 * _w);
    outline.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(star, outline);
    painter.restore();
}

void FavoriteStarIconPainter::paint(QPainter& painter, const QSizeF& size) const {
    const qreal w = size.width(), h = size.height();
    const qreal line = 0.08 * w;
    // The stroke is centred on the path and needs room outside it: at width 24 the line is 1.92
    // and the radius 10.08, so the tips reach 11.04 of the 12 available.
    const qreal outer = w / 2 - line;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre sits slightly low because a five-pointed star reaches less far below its centre
    // than above it.
    const QPainterPath star = starPath(w / 2, h / 2 + 0.08 * outer, outer, 0.44 * outer);
    painter.fillPath(star, _starFill);
    QPen pen(FavoriteRibbonPainter::kTeal, line);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(star, pen);
    painter.restore();
}

FavoriteRibbon::FavoriteRibbon(qreal width, QWidget* parent) : QWidget(parent), _width(width) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QSize FavoriteRibbon::sizeHint() const {
    // toSize() may round down, and the extra pixel makes up for the lost fraction.
    return FavoriteRibbonPainter(_width, {}).size().toSize() + QSize(1, 1);
}

void FavoriteRibbon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FavoriteRibbonPainter(_width, ThemeData::current().colors.surface).paint(painter, QPointF(0, 0));
}

FavoriteRibbonIcon::FavoriteRibbonIcon(bool isFavorite, int size, QWidget* parent)
    : QWidget(parent), _isFavorite(isFavorite), _size(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size, size);
}

void FavoriteRibbonIcon::setFavorite(bool isFavorite) {
    if (_isFavorite == isFavorite) return;
    _isFavorite = isFavorite;
    update();
}

void FavoriteRibbonIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor fill = _isFavorite ? FavoriteRibbonPainter::kTeal : ThemeData::current().colors.surface;
    FavoriteStarIconPainter(fill).paint(painter, QSizeF(_size, _size));
}
