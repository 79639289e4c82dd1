/*
 * Paints a short text on a red strip with a two-part shadow, tilted about its centre, on a card or
 * a spine. The band is first worked out upright and then tilted, by tiltAbout() for mapping
 * rectangles and by tiltPainter() for drawing, so these two must stay the same transform. Drawing
 * through a painter ends in paintBand(). Drawing into an image at a whole pixel ratio blends the
 * strip by hand from kept coverage masks and leaves only the text to a painter. Both ways take
 * shapes and colours from stripFills() and stripColors(), matched by index.
 */
#include "widgets/book_views/new_corner_band.h"

#include <array>
#include <numbers>

#include <QHash>
#include <QImage>

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include "theme/app_design.h"
#include "widgets/book_views/book_view_support.h"

namespace {

const QColor kDeepRed = QColor::fromRgba(0xFFC62828);

QFont bandFont(qreal size) {
    QFont font = book_view::fontOf(size, 800);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

// Expects a rectangle centred on the origin, as uprightAtOrigin() makes it: a point is turned
// first and then moved to the band's centre. rotate() takes degrees, so -0.1 radian becomes about
// -5.73, which lifts the right end.
QTransform tiltAbout(const QRectF& band) {
    QTransform tilt;
    tilt.translate(band.center().x(), band.center().y());
    tilt.rotate(NewCornerBand::kTilt * 180.0 / std::numbers::pi);
    return tilt;
}

// A band of 40 by 13 becomes (-20, -6.5, 40, 13), wherever it lay.
QRectF uprightAtOrigin(const QRectF& band) { return {-band.width() / 2, -band.height() / 2, band.width(), band.height()}; }

// The upright strip and its shadow.
QRectF shadowedStrip(const QRectF& upright) { return upright.united(upright.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5)); }

// The strip's three fills, in order: a small soft shadow under it, then the strip.
std::array<QRectF, 3> stripFills(const QRectF& upright) {
    // For an upright strip (-20, -6.5, 40, 13) the first fill is (-20.5, -5.5, 41, 13.5) and the
    // second (-20, -5.5, 40, 13), so the shadow shows mainly below the strip. shadowedStrip() must
    // grow along with any larger fill here.
    return {upright.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5), upright.translated(0, 1), upright};
}

std::array<QColor, 3> stripColors(OwnershipMark mark) {
    return {withAlpha(Qt::black, 0.12), withAlpha(Qt::black, 0.13), book_view::treated(kDeepRed, mark)};
}

// Leaves the painter changed, so the caller either saves and restores it or is done with it
// afterwards.
void tiltPainter(QPainter& painter, const QRectF& band) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(band.center());
    painter.rotate(NewCornerBand::kTilt * 180.0 / std::numbers::pi);
}

void paintText(QPainter& painter, const QRectF& band, const QString& text, qreal textSize) {
    painter.setPen(Qt::white);
    painter.setFont(bandFont(textSize));
    painter.drawText(uprightAtOrigin(band), Qt::AlignCenter, text.toUpper());
}

void paintBand(QPainter& painter, const QRectF& band, const QString& text, qreal textSize, OwnershipMark mark) {
    painter.save();
    tiltPainter(painter, band);
    const std::array<QRectF, 3> fills = stripFills(uprightAtOrigin(band));
    const std::array<QColor, 3> colors = stripColors(mark);
    for (size_t i = 0; i < fills.size(); ++i) painter.fillRect(fills[i], colors[i]);
    paintText(painter, band, text, textSize);
    painter.restore();
}

// What each of the strip's fills covers of a spine's band, per device pixel (alpha 0 to 255),
// over the device box `bounds`: the same for every spine of a size.
struct StripCoverage {
    QRect bounds;
    std::array<QImage, 3> fills;
};

// Text and mark are not in the key because the masks hold shapes only. The reference points into
// the shared hash and is good only until the next call, which may insert or clear. Nothing locks
// the hash, so calls must not overlap between threads.
const StripCoverage& spineStripCoverage(const QRectF& spine, qreal dpr) {
    // Never destroyed: images in statics would be freed after the application object.
    static auto* kept = new QHash<QString, StripCoverage>;
    const QString key = QStringLiteral("%1,%2 %3x%4@%5").arg(spine.x()).arg(spine.y()).arg(spine.width()).arg(spine.height()).arg(dpr);
    auto it = kept->constFind(key);
    if (it != kept->constEnd()) return *it;
    // Bounds the memory at 64 sizes. Clearing comes before the insert, so the entry returned is
    // never the one dropped.
    if (kept->size() >= 64) kept->clear();
    const QRectF band = NewCornerBand::spineBandRect(spine);
    const QTransform toDevice = tiltAbout(band) * QTransform::fromScale(dpr, dpr);
    StripCoverage out;
    // The two extra pixels on each side leave room for the antialiased edge.
    out.bounds = toDevice.mapRect(shadowedStrip(uprightAtOrigin(band))).toAlignedRect().adjusted(-2, -2, 2, 2);
    const std::array<QRectF, 3> fills = stripFills(uprightAtOrigin(band));
    for (size_t i = 0; i < fills.size(); ++i) {
        QImage& mask = out.fills[i];
        mask = QImage(out.bounds.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter into(&mask);
        // The mask has pixel ratio 1, so the scale is applied here, followed by a shift that puts
        // the top left of bounds at (0, 0). tiltPainter() then adds the tilt on top.
        into.setWorldTransform(QTransform::fromScale(dpr, dpr) * QTransform::fromTranslate(-out.bounds.x(), -out.bounds.y()));
        tiltPainter(into, band);
        into.fillRect(fills[i], Qt::white);
    }
    return *kept->insert(key, out);
}

// Multiplies all four channels by a / 255, rounded, in one go by spreading the bytes over 16-bit
// lanes. For a channel of 200 and a = 128: 25600 + 100 + 128 = 25828, and shifted by 8 that is
// 100. An a above 255 would spill into the next lane.
inline QRgb byteMul(QRgb x, uint a) {
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return QRgb(uint(t) | uint(t >> 24));
}

}  // namespace

// Measures the upper-case text because that is what paintText() draws. The 9 must match the text
// size in paint(); an advance of 30 gives 50 by 13.
QSizeF NewCornerBand::size(const QString& text) {
    const QFontMetricsF metrics(bandFont(9));
    return {metrics.horizontalAdvance(text.toUpper()) + 20, 9 + 4};
}

// With the card's right edge at 100, its bottom at 200 and a band of 50 by 13, the left is 100 + 6
// - 50 = 56 and the top 200 - 12 - 13 = 175.
QRectF NewCornerBand::rectOn(const QRectF& card, const QString& text) {
    const QSizeF s = size(text);
    return {card.right() + kOverhang - s.width(), card.bottom() - kAboveBottom - s.height(), s.width(), s.height()};
}

void NewCornerBand::paint(QPainter& painter, const QRectF& card, const QString& text, OwnershipMark mark) {
    paintBand(painter, rectOn(card, text), text, 9, mark);
}

QRectF NewCornerBand::paintedRectOn(const QRectF& card, const QString& text) {
    const QRectF band = rectOn(card, text);
    return tiltAbout(band).mapRect(shadowedStrip(uprightAtOrigin(band)));
}

// A spine of 30 by 200 at the origin has the band's bottom at 200 - 8 = 192, which gives (-4, 181,
// 38, 11).
QRectF NewCornerBand::spineBandRect(const QRectF& spine) {
    const qreal height = 7 + 4;
    const qreal bottom = spine.bottom() - 0.04 * spine.height();
    return {spine.left() - 4, bottom - height, spine.width() + 8, height};
}

void NewCornerBand::paintOnSpine(QPainter& painter, const QRectF& spine, const QString& text, OwnershipMark mark) {
    paintBand(painter, spineBandRect(spine), text, 7, mark);
}

void NewCornerBand::paintOnSpine(QImage& image, const QRectF& spine, const QString& text, OwnershipMark mark) {
    const qreal dpr = image.devicePixelRatio();
    const QRectF band = spineBandRect(spine);
    if (!book_view::wholePixelRatio(dpr)) {
        QPainter painter(&image);
        paintBand(painter, band, text, 7, mark);
        return;
    }
    // A tilted strip makes many spans per row, and the raster engine hands such fills to its
    // thread pool at a cost far above the fill's own. Each fill is replayed from its kept
    // coverage with the engine's source-over of a solid colour: the same pixels.
    const StripCoverage& coverage = spineStripCoverage(spine, dpr);
    const std::array<QColor, 3> colors = stripColors(mark);
    // The band is wider than the spine, so its box can reach past the image; only the shared part
    // may be written.
    const QRect inside = coverage.bounds.intersected(image.rect());
    for (size_t i = 0; i < colors.size(); ++i) {
        // The pixels are read and written as premultiplied 32-bit values, so the image must be in
        // such a format.
        const QRgb color = qPremultiply(colors[i].rgba());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto* cover = reinterpret_cast<const QRgb*>(coverage.fills[i].constScanLine(y - coverage.bounds.y()));
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const uint c = qAlpha(cover[x - coverage.bounds.x()]);
                if (!c) continue;
                const QRgb s = c == 255 ? color : byteMul(color, c);
                // Source-over: the old pixel is scaled by 255 minus the new alpha and the new
                // colour added. With an alpha of 31 the old pixel keeps 224 / 255.
                line[x] = qAlpha(s) == 255 ? s : s + byteMul(line[x], qAlpha(~s));
            }
        }
    }
    // Opened only after the direct pixel writes. It works in the image's logical units again, so
    // the band is used unscaled.
    QPainter painter(&image);
    tiltPainter(painter, band);
    paintText(painter, band, text, 7);
}
