/*
 * Paints a tilted red strip with upper-case text over the lower right of a book card or across a
 * spine. Placement is worked out as an upright rectangle, and the tilt is applied about its centre
 * only when painting or when computing the painted bounds. Measuring and painting share the same
 * font, so the card strip fits its text.
 */
#include "widgets/new_corner_band.h"

#include <numbers>

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include "theme/app_design.h"
#include "widgets/book_view_support.h"

namespace {

const QColor kDeepRed = QColor::fromRgba(0xFFC62828);

QFont bandFont(qreal size) {
    QFont font = book_view::fontOf(size, 800);
    // The spacing adds to the text width, so size() must measure with this font too.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

// Maps coordinates centred on the strip to the card's: a point is rotated first, then moved to the
// centre. This must stay in step with the translate and rotate in paintBand.
QTransform tiltAbout(const QRectF& band) {
    QTransform tilt;
    tilt.translate(band.center().x(), band.center().y());
    tilt.rotate(NewCornerBand::kTilt * 180.0 / std::numbers::pi);
    return tilt;
}

QRectF uprightAtOrigin(const QRectF& band) { return {-band.width() / 2, -band.height() / 2, band.width(), band.height()}; }

// The upright strip and its shadow.
QRectF shadowedStrip(const QRectF& upright) { return upright.united(upright.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5)); }

// The shadow turns with the strip, so its offset of 1 runs along the strip's own downward
// direction.
void paintBand(QPainter& painter, const QRectF& band, const QString& text, qreal textSize, OwnershipMark mark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(band.center());
    painter.rotate(NewCornerBand::kTilt * 180.0 / std::numbers::pi);
    const QRectF upright = uprightAtOrigin(band);
    // A small soft shadow under the strip.
    painter.fillRect(upright.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5), withAlpha(Qt::black, 0.12));
    painter.fillRect(upright.translated(0, 1), withAlpha(Qt::black, 0.13));
    painter.fillRect(upright, book_view::treated(kDeepRed, mark));
    painter.setPen(Qt::white);
    painter.setFont(bandFont(textSize));
    painter.drawText(upright, Qt::AlignCenter, text.toUpper());
    painter.restore();
}

}  // namespace

// Leaves 10 at each side of the text. The 9 is the text size that paint() passes on, and both must
// change together.
QSizeF NewCornerBand::size(const QString& text) {
    const QFontMetricsF metrics(bandFont(9));
    return {metrics.horizontalAdvance(text.toUpper()) + 20, 9 + 4};
}

QRectF NewCornerBand::rectOn(const QRectF& card, const QString& text) {
    const QSizeF s = size(text);
    return {card.right() + kOverhang - s.width(), card.bottom() - kAboveBottom - s.height(), s.width(), s.height()};
}

void NewCornerBand::paint(QPainter& painter, const QRectF& card, const QString& text, OwnershipMark mark) {
    paintBand(painter, rectOn(card, text), text, 9, mark);
}

// Returns the upright box around the tilted strip and its shadow. A strip of 60 by 13 grows to 61
// by 14.5 with the shadow before it is turned.
QRectF NewCornerBand::paintedRectOn(const QRectF& card, const QString& text) {
    const QRectF band = rectOn(card, text);
    return tiltAbout(band).mapRect(shadowedStrip(uprightAtOrigin(band)));
}

// Sized from the spine and not from the text. A spine of 40 by 200 at the origin gets a strip from
// x -4 to 44 and y 181 to 192; the 7 is the text size used by paintOnSpine.
QRectF NewCornerBand::spineBandRect(const QRectF& spine) {
    const qreal height = 7 + 4;
    const qreal bottom = spine.bottom() - 0.04 * spine.height();
    return {spine.left() - 4, bottom - height, spine.width() + 8, height};
}

void NewCornerBand::paintOnSpine(QPainter& painter, const QRectF& spine, const QString& text, OwnershipMark mark) {
    paintBand(painter, spineBandRect(spine), text, 7, mark);
}
