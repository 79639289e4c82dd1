/*
 * Copies what a book's spine needs into a small value and paints it as a rounded, shaded block
 * with the title and publisher running up it. Colour, and the sizes heightFor and widthFor offer,
 * derive from a seed, so the same seed looks the same each time. fromBook takes its size from the
 * caller, and paint uses that stored size.
 */
#include "widgets/book_spine.h"

#include <random>

#include <QFontMetricsF>
#include <QStringList>

#include <QPainter>
#include <QPainterPath>

#include "models/book.h"
#include "theme/app_design.h"
#include "utils/book_color_seed.h"
#include "utils/book_display.h"
#include "widgets/book_view_support.h"
#include "widgets/new_corner_band.h"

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

// One of four heights, 220, 232, 244 or 256: a magnitude of 7 leaves 3, so 220 + 36 = 256.
// widthFor picks among 60, 66 and 72 the same way, and 7 gives 66 there.
qreal BookSpine::heightFor(int32_t seed) { return 220 + 12 * (seedMagnitude(seed) % 4); }

qreal BookSpine::widthFor(int32_t seed) { return 60 + 6 * (seedMagnitude(seed) % 3); }

QColor BookSpine::colorFor(int32_t seed) {
    // The Mersenne Twister's sequence is fixed by the standard; its raw output, not a
    // distribution (whose algorithm the library chooses), keeps colours equal everywhere.
    std::mt19937 generator{static_cast<uint32_t>(seed)};
    // Separate declarators are evaluated left to right, so red takes the first output, green the
    // second and blue the third. Drawn inside the QColor call, their order would be up to the
    // compiler. Each channel stays within 0 to 199.
    const int r = int(generator() % 200), g = int(generator() % 200), b = int(generator() % 200);
    return QColor(r, g, b);
}

QString BookSpine::displayTitle(const TranslateFn& translate) const { return BookDisplay::titleFor(translate, title, isbn); }

QString BookSpine::accessibleLabel(const TranslateFn& translate) const {
    QStringList parts{BookDisplay::resolveCoverLabel(publisher, displayTitle(translate))};
    if (mark != OwnershipMark::none) parts << translate(QStringLiteral("not_owned"));
    if (isNew) parts << translate(QStringLiteral("badge_new")).toLower();
    return parts.join(QStringLiteral(", "));
}

void BookSpine::paint(QPainter& painter, const QRectF& at, const TranslateFn& translate) const {
    // Only the top left of `at` counts; the size is the spine's own.
    const QRectF box(at.topLeft(), QSizeF(width, height));
    const QColor color = book_view::treated(colorFor(colorSeed), mark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal top = 4, bottom = 2;
    // Runs clockwise from the top left, each corner point serving as the control point of its
    // curve: 4 units of rounding at the top, 2 at the foot.
    path.moveTo(box.left() + top, box.top());
    path.lineTo(box.right() - top, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + top));
    path.lineTo(box.right(), box.bottom() - bottom);
    path.quadTo(box.bottomRight(), QPointF(box.right() - bottom, box.bottom()));
    path.lineTo(box.left() + bottom, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - bottom));
    path.lineTo(box.left(), box.top() + top);
    path.quadTo(box.topLeft(), QPointF(box.left() + top, box.top()));
    path.closeSubpath();
    // A small dark shadow (offset 1 by 1), softened by a second, wider pass.
    painter.fillPath(path.translated(1.5, 1.5), withAlpha(Qt::black, 0.12));
    painter.fillPath(path.translated(1, 1), withAlpha(Qt::black, 0.2));
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, withAlpha(color, 0.8));
    fill.setColorAt(0.2, color);
    fill.setColorAt(0.9, withAlpha(color, 0.9));
    fill.setColorAt(1, withAlpha(color, 0.9));
    painter.fillPath(path, fill);

    // The text reads from the foot to the top: a quarter turn counter-clockwise.
    painter.translate(box.left(), box.bottom());
    // Moving the origin to the bottom left comes first, as the turn pivots on it. From here x runs
    // up the spine and y from its left edge to its right.
    painter.rotate(-90);
    const qreal along = height - 16, across = width - 8;
    const QFont titleFont = book_view::fontOf(12, 700);
    const QFont publisherFont = book_view::fontOf(10, 400);
    const QString shown = displayTitle(translate);
    const bool withPublisher = publisher.has_value();
    const book_view::TextLines titleText = book_view::layoutLines(along, shown, titleFont, 2);
    const qreal titleHeight = titleText.height();
    const qreal publisherHeight = withPublisher ? QFontMetricsF(publisherFont).height() : 0;
    // Centres title and publisher as one block between margins of 4. At width 60, `across` is 52;
    // a title of 30 and a publisher of 12 leave 10, so y is 4 + 5 = 9.
    qreal y = 4 + (across - titleHeight - publisherHeight) / 2;
    painter.setPen(withAlpha(Qt::white, 0.9));
    if (!titleText.lines.isEmpty()) book_view::drawLines(painter, QPointF(8, y), along, titleText, titleFont, Qt::AlignHCenter);
    if (withPublisher) {
        painter.setPen(withAlpha(Qt::white, 0.7));
        book_view::paintLines(&painter, QPointF(8, y + titleHeight), along, *publisher, publisherFont, 1, Qt::AlignHCenter);
    }
    painter.restore();
    // Follows the restore because `box` is in the caller's coordinates, not the turned ones of the
    // text.
    if (isNew) NewCornerBand::paintOnSpine(painter, box, translate(QStringLiteral("badge_new")), mark);
}
