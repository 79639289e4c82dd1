/*
 * Paints one book as a cover tile. A generated cover (gradient, title, author) is taken from the
 * pixmap cache or drawn into it, and a ready cover image goes on top; both are clipped to the
 * rounded tile. The ownership badge, new band, reading status, availability label and favourite
 * ribbon follow outside that clip. The rectangle helpers work from the same tile and options as
 * the painting, so the places they return match what is drawn.
 */
#include "widgets/book_cover_card.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include "models/book.h"
#include "screens/library/book_status.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/book_color_seed.h"
#include "utils/book_display.h"
#include "widgets/cached_book_cover.h"
#include "widgets/favorite_ribbon.h"
#include "widgets/material_icon.h"
#include "widgets/new_corner_band.h"
#include "widgets/not_owned_treatment.h"
#include "widgets/wishlist_availability_badge.h"

namespace {

// Pill height, the space on each side of its text, and the ownership badge's icon size, in logical
// pixels.
constexpr qreal kPillHeight = 18;
constexpr qreal kPillPadding = 6;
constexpr int kBadgeIcon = 13;

QFont pillFont() { return book_view::fontOf(10, 700); }

QString statusOf(const Book& book) { return book.readingStatus().value_or(QString()); }

}  // namespace

// The hue steps 137.508 degrees per seed and wraps at 360, so neighbouring seeds get clearly
// different colours: seed 3 gives 412.524, which wraps to 52.524. The dark style only lowers the
// lightness.
QColor BookCoverCard::generatedColor(const Book& book, bool dark) {
    const double hue = std::fmod(double(seedMagnitude(bookColorSeed(book))) * 137.508, 360.0);
    return QColor::fromHslF(float(hue / 360.0), 0.55f, dark ? 0.40f : 0.55f);
}

// Without a reading status the result is an empty rectangle. Otherwise the box keeps a fixed right
// edge, which depends on the favourite ribbon, and grows to the left; paint() draws into this same
// box.
QRectF BookCoverCard::statusRect(const QRectF& tile, const Book& book, const Options& options, const BookViewDeps& deps) {
    if (!book_status::hasReadingStatus(book.readingStatus())) return {};
    const qreal right = tile.right() - statusRight(options.isFavorite);
    if (!statusIsPill(tile)) return {right - kCircle, tile.top() + 8, kCircle, kCircle};
    const book_view::StatusLook look = book_view::statusLook(deps, statusOf(book), Qt::black);
    // Leaves 8 free at the left edge: with a right inset of 8, a tile 120 wide allows a pill of at
    // most 104.
    const qreal maxWidth = tile.width() - 8 - statusRight(options.isFavorite);
    // Measured in upper case and in the pill font because paint() draws it that way; a change to
    // one needs the other.
    const qreal width = std::min(maxWidth, QFontMetricsF(pillFont()).horizontalAdvance(look.label.toUpper()) + 2 * kPillPadding);
    return {right - width, tile.top() + 8, width, kPillHeight};
}

QRectF BookCoverCard::ribbonRect(const QRectF& tile) {
    // Only the size and overhang are read here, so no real colour is needed.
    const FavoriteRibbonPainter ribbon(FavoriteRibbonPainter::kBandWidth, {});
    const QSizeF size = ribbon.size();
    return {tile.right() - 8 - size.width(), tile.top() - ribbon.overhang(), size.width(), size.height()};
}

QString BookCoverCard::accessibleLabel(const Book& book, const BookViewDeps& deps) {
    return BookDisplay::coverLabelOf(deps.translate, book);
}

// Measures both texts first, then draws them as one vertically centred block. It depends on the
// tile's size and not on its position, which lets paint() call it at the origin of a pixmap.
void BookCoverCard::paintGenerated(QPainter& painter, const QRectF& tile, const Book& book, OwnershipMark mark,
                                   const BookViewDeps& deps) {
    const QColor color = book_view::treated(generatedColor(book, book_view::darkStyle(deps)), mark);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, withAlpha(color, 0.8));
    fill.setColorAt(1, color);
    painter.fillRect(tile, fill);

    const qreal padding = 10;
    const qreal inner = tile.height() - 2 * padding;
    // With the padding of 10 on both sides, this means a tile at least 160 high.
    const bool tall = inner >= 140;
    const qreal width = tile.width() - 2 * padding;
    const QString title = BookDisplay::titleOf(deps.translate, book);
    const QFont titleFont = book_view::fontOf(14, 700);
    const QFont authorFont = book_view::fontOf(12, 400);
    const QString author = book.author().value_or(QString()).trimmed();
    const qreal gap = author.isEmpty() ? 0 : (tall ? 8 : 4);
    // Title and author share the height: the title gives up lines first.
    const qreal authorLine = QFontMetricsF(authorFont).height();
    int authorLines = author.isEmpty() ? 0 : 2;
    // Without a painter nothing can be drawn; the call only yields the height of the wrapped text.
    qreal authorHeight = book_view::paintLines(nullptr, {}, width, author, authorFont, authorLines, Qt::AlignHCenter);
    // The upper limit, lowered below until the block fits. With 180 available, a title line of 20,
    // a gap of 8 and an author of 30, eight lines need 198 and seven need 178, so seven remain.
    int titleLines = tall ? 8 : 6;
    const qreal titleLine = QFontMetricsF(titleFont).height();
    while (titleLines > 1 && titleLines * titleLine + gap + authorHeight > inner) --titleLines;
    // Reached when even a single title line leaves too little room for two author lines.
    if (titleLine + gap + authorHeight > inner && authorLines > 1) {
        authorLines = 1;
        authorHeight = authorLine;
    }
    const qreal titleHeight = book_view::paintLines(nullptr, {}, width, title, titleFont, titleLines, Qt::AlignHCenter);
    const qreal total = titleHeight + gap + authorHeight;
    // Centres the block but never starts above the padding: in a tile 200 high, a total of 178
    // starts at 11, while a total of 190 would start at 5 and is moved to 10.
    const qreal top = tile.top() + std::max(padding, (tile.height() - total) / 2);
    painter.save();
    painter.setPen(withAlpha(Qt::black, 0.35));  // the soft shadow under the title
    book_view::paintLines(&painter, QPointF(tile.left() + padding + 0.8, top + 1), width, title, titleFont, titleLines,
                          Qt::AlignHCenter);
    // The white title must come after its shadow, with the same font, width and line limit, so
    // that both break into the same lines.
    painter.setPen(Qt::white);
    book_view::paintLines(&painter, QPointF(tile.left() + padding, top), width, title, titleFont, titleLines, Qt::AlignHCenter);
    if (authorLines > 0) {
        painter.setPen(withAlpha(Qt::white, 0.8));
        book_view::paintLines(&painter, QPointF(tile.left() + padding, top + titleHeight + gap), width, author, authorFont,
                              authorLines, Qt::AlignHCenter);
    }
    painter.restore();
}

void BookCoverCard::paint(QPainter& painter, const QRectF& tile, const Book& book, const Options& options,
                          const BookViewDeps& deps, qreal dpr) {
    const ThemeData& theme = ThemeData::current();
    const OwnershipMark mark = ownershipMarkOf(book);
    // The outer save keeps the render hint, pen, brush and font changes from reaching the caller's
    // later painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    AppDesign::paintShadows(painter, tile, kRadius, AppDesign::subtleShadow());
    QPainterPath clip;
    clip.addRoundedRect(tile, kRadius, kRadius);
    // A second save limits the rounded clip to the cover layers. The ribbon is placed relative to
    // the tile's top edge by its overhang and would be cut if the clip were still active.
    painter.save();
    painter.setClipPath(clip, Qt::IntersectClip);
    // The generated cover's text layout is the costly layer: drawn once per book and size.
    const bool dark = book_view::darkStyle(deps);
    // Holds the texts, size, pixel ratio, brightness and ownership mark the drawing depends on.
    // Anything new that changes the generated cover must be added here, or an outdated pixmap is
    // reused. At ratio 2 in the dark style with mark value 0, the last part is "2d0".
    const QString key = QStringLiteral("gencover\n%1\n%2\n%3\n%4x%5\n%6")
                            .arg(book.id().value_or(QString()), BookDisplay::titleOf(deps.translate, book),
                                 book.author().value_or(QString()))
                            .arg(tile.width())
                            .arg(tile.height())
                            .arg(QString::number(dpr) + (dark ? QLatin1String("d") : QLatin1String("l")) +
                                 QString::number(int(mark)));
    QPixmap generated;
    if (!QPixmapCache::find(key, &generated)) {
        // Sized in device pixels, so a 120 by 180 tile at ratio 2 gets 240 by 360. Once the ratio
        // is set, painting uses logical coordinates again.
        generated = QPixmap((tile.size() * dpr).toSize());
        generated.setDevicePixelRatio(dpr);
        // A new pixmap has undefined content, and the gradient is partly transparent, so leftovers
        // would show through.
        generated.fill(Qt::transparent);
        QPainter into(&generated);
        into.setRenderHint(QPainter::Antialiasing);
        paintGenerated(into, QRectF(QPointF(0, 0), tile.size()), book, mark, deps);
        // Painting has to end before the pixmap is shared with the cache.
        into.end();
        // The local pixmap is drawn below, so the tile is right even if the cache does not keep
        // this entry.
        QPixmapCache::insert(key, generated);
    }
    painter.drawPixmap(tile.topLeft(), generated);
    const QString cover = book.displayCoverUrl().value_or(QString());
    if (!cover.isEmpty()) {
        const CoverSpec spec{.coverUrl = cover, .size = tile.size(), .borderRadius = kRadius,
                             .usePeerCache = options.usePeerCache, .mark = mark};
        // While the image loads, and when it fails, the generated cover shows.
        const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(spec, dpr);
        if (found.state == CoverImageStore::State::Ready) painter.drawPixmap(tile.topLeft(), found.pixmap);
    }
    painter.restore();

    const bool hasStatus = book_status::hasReadingStatus(book.readingStatus());
    const OwnershipMark badge = badgeMarkOf(book, hasStatus);
    if (badge != OwnershipMark::none)
        ownership_badge::paint(painter, tile.topLeft() + QPointF(8, 8), badge, kBadgeIcon, ownership_badge::colorsFor(theme));

    if (options.showNewBadge && book.isNew())
        NewCornerBand::paint(painter, tile, deps.translate(QStringLiteral("badge_new")), OwnershipMark::none);

    if (hasStatus) {
        const book_view::StatusLook look = book_view::statusLook(deps, statusOf(book), Qt::black);
        const QRectF box = statusRect(tile, book, options, deps);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(look.color, 0.85));
        // The same test as in statusRect(), so the shape drawn fits the box computed there.
        if (statusIsPill(tile)) {
            painter.drawRoundedRect(box, 4, 4);
            painter.setPen(Qt::white);
            painter.setFont(pillFont());
            // Shortens the label only when the pill was capped at its maximum width; otherwise the
            // box was made to fit the text.
            const QString text = QFontMetricsF(pillFont()).elidedText(look.label.toUpper(), Qt::ElideRight,
                                                                     box.width() - 2 * kPillPadding);
            painter.drawText(box, Qt::AlignCenter, text);
        } else {
            painter.drawEllipse(box);
            // A status without a known look still gets an icon.
            material_icon::paint(painter, box, look.known ? look.icon : QStringLiteral("menu_book"), Qt::white, 12);
        }
    }

    if (!options.availabilityLabel.isEmpty())
        wishlist_availability_badge::paint(painter, tile.bottomLeft() + QPointF(8, -8), tile.width() - 16,
                                           options.availabilityLabel);

    // Drawn last, so the ribbon lies over whatever else reaches that corner.
    if (options.isFavorite)
        FavoriteRibbonPainter(FavoriteRibbonPainter::kBandWidth, theme.colors.surface).paint(painter, ribbonRect(tile).topLeft());
    painter.restore();
}
