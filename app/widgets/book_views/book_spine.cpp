#include "widgets/book_views/book_spine.h"

#include <cmath>
#include <cstring>
#include <functional>

#include <QHash>
#include <QImage>

#include <QFontMetricsF>
#include <QStringList>

#include <QPainter>
#include <QPainterPath>

#include "models/book.h"
#include "theme/app_design.h"
#include "utils/book_color_seed.h"
#include "utils/book_display.h"
#include "widgets/book_views/book_view_support.h"
#include "widgets/book_views/new_corner_band.h"

BookSpine BookSpine::fromBook(const Book& book, bool isNew, qreal height, qreal width) {
    BookSpine spine;
    spine.title = book.title();
    spine.isbn = book.isbn();
    spine.publisher = book.publisher();
    spine.colorSeed = bookColorSeed(book);
    spine.height = height;
    spine.width = width;
    spine.isNew = isNew;
    spine.mark = ownershipMarkOf(book);
    return spine;
}

qreal BookSpine::heightFor(int32_t seed) { return 220 + 12 * (seedMagnitude(seed) % 4); }

qreal BookSpine::widthFor(int32_t seed) { return 60 + 6 * (seedMagnitude(seed) % 3); }

QColor BookSpine::colorFor(int32_t seed) {
    return QColor::fromRgba(generatedCoverArgb(seed));
}

QString BookSpine::displayTitle(const TranslateFn& translate) const { return BookDisplay::titleFor(translate, title, isbn); }

QString BookSpine::accessibleLabel(const TranslateFn& translate) const {
    QStringList parts{BookDisplay::resolveCoverLabel(publisher, displayTitle(translate))};
    if (mark != OwnershipMark::none) parts << translate(QStringLiteral("not_owned"));
    if (isNew) parts << translate(QStringLiteral("badge_new")).toLower();
    return parts.join(QStringLiteral(", "));
}

namespace {

constexpr qreal kTopRound = 4, kBottomRound = 2;

QPainterPath outlineOf(const QRectF& box) {
    QPainterPath path;
    path.moveTo(box.left() + kTopRound, box.top());
    path.lineTo(box.right() - kTopRound, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + kTopRound));
    path.lineTo(box.right(), box.bottom() - kBottomRound);
    path.quadTo(box.bottomRight(), QPointF(box.right() - kBottomRound, box.bottom()));
    path.lineTo(box.left() + kBottomRound, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - kBottomRound));
    path.lineTo(box.left(), box.top() + kTopRound);
    path.quadTo(box.topLeft(), QPointF(box.left() + kTopRound, box.top()));
    path.closeSubpath();
    return path;
}

// A small dark shadow (offset 1 by 1), softened by a second, wider pass.
void paintShadow(QPainter& painter, const QPainterPath& outline) {
    painter.fillPath(outline.translated(1.5, 1.5), withAlpha(Qt::black, 0.12));
    painter.fillPath(outline.translated(1, 1), withAlpha(Qt::black, 0.2));
}

QLinearGradient bodyFill(const QRectF& box, const QColor& color) {
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, withAlpha(color, 0.8));
    fill.setColorAt(0.2, color);
    fill.setColorAt(0.9, withAlpha(color, 0.9));
    fill.setColorAt(1, withAlpha(color, 0.9));
    return fill;
}

bool whole(qreal v) { return v == std::floor(v); }

// The shadow of every spine of a size, on a transparent image with `bleed` around the spine:
// drawn once per size (there are a dozen) instead of once per book.
QImage shadowImage(const QSizeF& spine, qreal bleed, qreal dpr) {
    // Never destroyed: images in statics would be freed after the application object.
    static auto* images = new QHash<QString, QImage>;
    constexpr qsizetype kMaxImages = 64;
    const QString key = QStringLiteral("%1x%2+%3@%4").arg(spine.width()).arg(spine.height()).arg(bleed).arg(dpr);
    auto it = images->constFind(key);
    if (it == images->constEnd()) {
        if (images->size() >= kMaxImages) images->clear();
        QImage image((QSizeF(spine.width() + 2 * bleed, spine.height() + 2 * bleed) * dpr).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter into(&image);
        into.setRenderHint(QPainter::Antialiasing);
        paintShadow(into, outlineOf(QRectF(QPointF(bleed, bleed), spine)));
        into.end();
        it = images->insert(key, image);
    }
    return *it;
}

// A painter on rows [from, to) of `image` alone, in the image's logical coordinates: the raster
// engine then works through those rows only, not the whole shape.
void paintRows(QImage& image, int from, int to, const std::function<void(QPainter&)>& paint) {
    QImage rows(image.scanLine(from), image.width(), to - from, image.bytesPerLine(), image.format());
    QPainter painter(&rows);
    const qreal dpr = image.devicePixelRatio();
    painter.setWorldTransform(QTransform(dpr, 0, 0, dpr, 0, -from));
    paint(painter);
}

// Fills the spine's outline into `image` (holding its shadow) as one fillPath would, without
// the raster engine's thread pool, which takes a fill of more than about a hundred rows and
// costs more to hand it over than to paint it. The rows of the rounded corners are filled
// through the outline; the straight rows between, where it covers whole pixels from edge to
// edge, get the gradient's row (the same on every row) blended over them. Needs the box on
// whole device pixels.
void fillBody(QImage& image, const QRectF& box, const QPainterPath& outline, const QBrush& fill) {
    const qreal dpr = image.devicePixelRatio();
    const int first = int(box.top() * dpr), end = int(box.bottom() * dpr);
    const int topRows = int(std::ceil(kTopRound * dpr)) + 1, bottomRows = int(std::ceil(kBottomRound * dpr)) + 1;
    const int straightFirst = first + topRows, straightEnd = end - bottomRows;
    const auto throughOutline = [&](int from, int to) {
        if (to <= from) return;
        paintRows(image, from, to, [&](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(outline, fill);
        });
    };
    if (straightEnd <= straightFirst) {
        throughOutline(first, end);
        return;
    }
    throughOutline(first, straightFirst);
    const int left = int(box.left() * dpr), width = int(box.width() * dpr), rows = straightEnd - straightFirst;
    QImage row(image.width(), 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    row.setDevicePixelRatio(dpr);
    // The gradient runs across the spine: every straight row gets the same pixels.
    paintRows(row, 0, 1, [&](QPainter& painter) { painter.fillRect(QRectF(box.left(), 0, box.width(), 1 / dpr), fill); });
    QImage block(width, rows, QImage::Format_ARGB32_Premultiplied);
    const uchar* ramp = row.constScanLine(0) + qsizetype(left) * 4;
    for (int y = 0; y < rows; ++y) std::memcpy(block.scanLine(y), ramp, size_t(width) * 4);
    QImage straight(image.scanLine(straightFirst), image.width(), rows, image.bytesPerLine(), image.format());
    QPainter over(&straight);
    over.drawImage(QPoint(left, 0), block);
    over.end();
    throughOutline(straightEnd, end);
}

}  // namespace

void BookSpine::paint(QPainter& painter, const QRectF& at, const TranslateFn& translate) const {
    const QRectF box(at.topLeft(), QSizeF(width, height));
    const QColor color = book_view::treated(colorFor(colorSeed), mark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outlineOf(box);
    paintShadow(painter, path);
    painter.fillPath(path, bodyFill(box, color));
    paintText(painter, box, translate);
    painter.restore();
    if (isNew) NewCornerBand::paintOnSpine(painter, box, translate(QStringLiteral("badge_new")), mark);
}

QImage BookSpine::render(qreal bleed, qreal dpr, const TranslateFn& translate) const {
    const QRectF box(QPointF(bleed, bleed), QSizeF(width, height));
    const bool aligned = book_view::wholePixelRatio(dpr) && whole(bleed) && whole(width) && whole(height);
    if (!aligned) {
        QImage image((QSizeF(width + 2 * bleed, height + 2 * bleed) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter into(&image);
        paint(into, box, translate);
        return image;
    }
    QImage image = shadowImage(box.size(), bleed, dpr);
    fillBody(image, box, outlineOf(box), bodyFill(box, book_view::treated(colorFor(colorSeed), mark)));
    QPainter into(&image);
    into.setRenderHint(QPainter::Antialiasing);
    paintText(into, box, translate);
    into.end();
    if (isNew) NewCornerBand::paintOnSpine(image, box, translate(QStringLiteral("badge_new")), mark);
    return image;
}

void BookSpine::paintText(QPainter& painter, const QRectF& box, const TranslateFn& translate) const {
    // The text reads from the foot to the top: a quarter turn counter-clockwise.
    painter.translate(box.left(), box.bottom());
    painter.rotate(-90);
    const qreal along = height - 16, across = width - 8;
    const QFont titleFont = book_view::fontOf(12, 700);
    const QFont publisherFont = book_view::fontOf(10, 400);
    const QString shown = displayTitle(translate);
    const bool withPublisher = publisher.has_value();
    const book_view::TextLines titleText = book_view::layoutLines(along, shown, titleFont, 2);
    const qreal titleHeight = titleText.height();
    const qreal publisherHeight = withPublisher ? QFontMetricsF(publisherFont).height() : 0;
    qreal y = 4 + (across - titleHeight - publisherHeight) / 2;
    painter.setPen(withAlpha(Qt::white, 0.9));
    if (!titleText.lines.isEmpty()) book_view::drawLines(painter, QPointF(8, y), along, titleText, titleFont, Qt::AlignHCenter);
    if (withPublisher) {
        painter.setPen(withAlpha(Qt::white, 0.7));
        book_view::paintLines(&painter, QPointF(8, y + titleHeight), along, *publisher, publisherFont, 1, Qt::AlignHCenter);
    }
}
