#include "widgets/book_views/book_cover_card.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include "models/book.h"
#include "widgets/book_views/book_status.h"
#include "theme/app_design.h"
#include "theme/status_colors.h"
#include "theme/theme_data.h"
#include "utils/book_color_seed.h"
#include "utils/book_display.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/favorite_ribbon.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/new_corner_band.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/book_views/wishlist_availability_badge.h"

namespace {

constexpr qreal kPillHeight = 18;
constexpr qreal kPillPadding = 6;
constexpr int kBadgeIcon = 13;

// The status indicator on `tile` for a status labelled `label`.
QRectF statusBox(const QRectF& tile, const QString& label, bool isFavorite) {
    const qreal right = tile.right() - BookCoverCard::statusRight(isFavorite);
    constexpr qreal circle = BookCoverCard::kCircle;
    if (!BookCoverCard::statusIsPill(tile)) return {right - circle, tile.top() + 8, circle, circle};
    const qreal maxWidth = tile.width() - 8 - BookCoverCard::statusRight(isFavorite);
    const qreal width = std::min(maxWidth, QFontMetricsF(book_view::pillFont()).horizontalAdvance(label.toUpper()) + 2 * kPillPadding);
    return {right - width, tile.top() + 8, width, kPillHeight};
}

// How far the tile's shadow reaches past the tile.
qreal shadowReach() {
    static const qreal reach = [] {
        qreal most = 0;
        for (const ShadowSpec& s : AppDesign::subtleShadow())
            most = std::max(most, s.blurRadius / 2 + s.spreadRadius + std::max(std::abs(s.offset.x()), std::abs(s.offset.y())));
        return std::ceil(most);
    }();
    return reach;
}

// What every layer of a tile depends on besides its own marks: the tile's size, the pixel ratio,
// the style and the font. The same for all tiles of a frame, so formatted once.
const QString& frameKey(const QSizeF& size, qreal dpr, bool dark, const QString& family) {
    struct Last {
        QSizeF size;
        qreal dpr = 0;
        bool dark = false;
        QString family;
        QString key;
    };
    static Last last;
    if (last.key.isEmpty() || last.size != size || last.dpr != dpr || last.dark != dark || last.family != family) {
        last = {size, dpr, dark, family,
                QStringLiteral("\n%1x%2@%3%4\n%5").arg(size.width()).arg(size.height()).arg(dpr).arg(dark ? 'd' : 'l').arg(family)};
    }
    return last.key;
}

QString hex(QRgb value) { return QString::number(value, 16); }

// A layer of a tile painted once into a pixmap and blitted after that. Layers are painted in the
// tile's own coordinates (its top left at 0,0) and keep the fractions of their offsets within
// it, so a tile on whole pixels shows them just where direct painting puts them.
struct Layer {
    QPixmap pixmap;
    QPoint offset;  // of the pixmap from the tile's top left
};

// The whole pixels holding `bounds`, with a pixel around for antialiasing.
QRect layerBox(const QRectF& bounds) { return bounds.toAlignedRect().adjusted(-1, -1, 1, 1); }

Layer renderLayer(const QRectF& bounds, qreal dpr, const std::function<void(QPainter&)>& draw) {
    const QRect box = layerBox(bounds);
    Layer layer{QPixmap((QSizeF(box.size()) * dpr).toSize()), box.topLeft()};
    layer.pixmap.setDevicePixelRatio(dpr);
    layer.pixmap.fill(Qt::transparent);
    QPainter into(&layer.pixmap);
    into.setRenderHint(QPainter::Antialiasing);
    into.translate(-QPointF(box.topLeft()));
    draw(into);
    return layer;
}

// The marks that many tiles share (badges, status pills, ribbons): few looks, small pixmaps, kept
// here so the pixmap cache's covers never push them out.
void drawShared(QPainter& painter, const QPointF& tileTopLeft, const QString& key, const std::function<Layer()>& make) {
    // Never destroyed: pixmaps must not outlive the application object at exit.
    static auto* layers = new QHash<QString, Layer>;
    constexpr qsizetype kMaxLayers = 512;  // themes, sizes and languages come and go
    auto it = layers->constFind(key);
    if (it == layers->constEnd()) {
        if (layers->size() >= kMaxLayers) layers->clear();
        it = layers->insert(key, make());
    }
    painter.drawPixmap(tileTopLeft + QPointF(it->offset), it->pixmap);
}

// Images kept for every tile of a size (the shadows): a handful of sizes at a time.
// Never destroyed: images in statics would be freed after the application object.
const QImage& keptImage(const QString& key, const std::function<QImage()>& make) {
    static auto* images = new QHash<QString, QImage>;
    constexpr qsizetype kMaxImages = 32;
    auto it = images->constFind(key);
    if (it == images->constEnd()) {
        if (images->size() >= kMaxImages) images->clear();
        it = images->insert(key, make());
    }
    return *it;
}

QString sizeKey(const QSizeF& size, qreal dpr) { return QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(dpr); }

// Source-over of `top` onto `under` at a device pixel offset, pixel for pixel: the raster engine's
// own blend, without scaling by the pixel ratio.
void blendOnto(QImage& under, const QPoint& offset, QImage top) {
    const qreal dpr = under.devicePixelRatio();
    under.setDevicePixelRatio(1);
    top.setDevicePixelRatio(1);
    QPainter painter(&under);
    painter.drawImage(offset, top);
    painter.end();
    under.setDevicePixelRatio(dpr);
}

// `pixel` scaled by `coverage` (0 to 255) with the rounding the raster engine uses for a span's
// coverage.
inline QRgb scaled(QRgb pixel, uint coverage) {
    quint64 t = ((quint64(pixel) | (quint64(pixel) << 24)) & 0x00ff00ff00ff00ffULL) * coverage;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return QRgb(uint(t) | uint(t >> 24));
}

// A clip's coverage per pixel (0 to 255) and, per row, the run it covers fully.
struct Coverage {
    int width = 0;
    QList<uchar> values;  // row by row
    QList<std::pair<int, int>> full;  // per row: [first, end) of the full run, empty when none
};

Coverage coverageOf(const QImage& mask) {
    Coverage out;
    out.width = mask.width();
    out.values.resize(qsizetype(mask.width()) * mask.height());
    out.full.resize(mask.height());
    for (int y = 0; y < mask.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        uchar* row = out.values.data() + qsizetype(y) * out.width;
        int first = -1, end = -1;
        for (int x = 0; x < mask.width(); ++x) {
            row[x] = uchar(qAlpha(line[x]));
            if (row[x] == 255) {
                if (first < 0) first = x;
                end = x + 1;
            }
        }
        // Only a run without gaps counts as full.
        for (int x = std::max(first, 0); x < end; ++x) {
            if (row[x] != 255) first = end = -1;
        }
        out.full[y] = first < 0 ? std::pair(0, 0) : std::pair(first, end);
    }
    return out;
}

// The image as drawn through a clip of that coverage.
QImage clipped(QImage image, const Coverage& coverage) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int rows = int(coverage.full.size());
    const int width = std::min(image.width(), coverage.width);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (y >= rows) {
            std::fill(line, line + image.width(), QRgb(0));
            continue;
        }
        const uchar* cover = coverage.values.constData() + qsizetype(y) * coverage.width;
        const auto [first, end] = coverage.full[y];
        const auto scale = [&](int from, int to) {
            for (int x = from; x < to; ++x) line[x] = cover[x] ? scaled(line[x], cover[x]) : 0;
        };
        if (end <= first) {
            scale(0, width);
        } else {
            scale(0, std::min(first, width));
            scale(std::min(end, width), width);
        }
        std::fill(line + width, line + image.width(), QRgb(0));
    }
    return image;
}

// What clipping to the tile's rounded outline lets through of an opaque white.
QImage outlineMask(const QRectF& at, qreal dpr) {
    QImage mask(QSize(int(std::ceil(at.width() * dpr)), int(std::ceil(at.height() * dpr))) + QSize(1, 1),
                QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(dpr);
    mask.fill(Qt::transparent);
    QPainter into(&mask);
    into.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(at, BookCoverCard::kRadius, BookCoverCard::kRadius);
    into.setClipPath(clip);
    into.fillRect(QRectF(QPointF(0, 0), QSizeF(mask.size()) / dpr), Qt::white);
    return mask;
}

}  // namespace

QColor BookCoverCard::generatedColor(const Book& book) { return QColor::fromRgba(generatedCoverArgb(bookColorSeed(book))); }

QRectF BookCoverCard::statusRect(const QRectF& tile, const Book& book, const Options& options, const BookViewDeps& deps) {
    if (!book_status::hasReadingStatus(book.readingStatus())) return {};
    if (!statusIsPill(tile)) return statusBox(tile, QString(), options.isFavorite);
    return statusBox(tile, book_view::statusLook(deps, book_view::readingStatusOf(book), Qt::black).label, options.isFavorite);
}

QRectF BookCoverCard::ribbonRect(const QRectF& tile) {
    const FavoriteRibbonPainter ribbon(FavoriteRibbonPainter::kBandWidth, {});
    const QSizeF size = ribbon.size();
    return {tile.right() - 8 - size.width(), tile.top() - ribbon.overhang(), size.width(), size.height()};
}

QString BookCoverCard::accessibleLabel(const Book& book, const BookViewDeps& deps) {
    return BookDisplay::coverLabelOf(deps.translate, book);
}

void BookCoverCard::paintGenerated(QPainter& painter, const QRectF& tile, const Book& book, OwnershipMark mark,
                                   const BookViewDeps& deps) {
    const QColor color = book_view::treated(generatedColor(book), mark);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, withAlpha(color, 0.8));
    fill.setColorAt(1, color);
    // One row is a span or three: bands of 30 rows stay under the thread pool's threshold.
    book_view::paintInRowBands(painter, tile, 30, [&] { painter.fillRect(tile, fill); });

    const qreal padding = 10;
    // The marks drawn over the cover's top corners (ownership, status, ribbon) never sit on the
    // text: on a small cover the text starts below them rather than at the middle.
    const qreal markBand = 8 + kCircle + 4;
    const qreal textTop = std::max(padding, markBand);
    const qreal inner = tile.height() - textTop - padding;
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
    // Each text is laid out once and drawn from that layout (the title twice, with its shadow).
    book_view::TextLines authorText = book_view::layoutLines(width, author, authorFont, authorLines);
    qreal authorHeight = authorText.height();
    int titleLines = tall ? 8 : 6;
    const qreal titleLine = QFontMetricsF(titleFont).height();
    while (titleLines > 1 && titleLines * titleLine + gap + authorHeight > inner) --titleLines;
    if (titleLine + gap + authorHeight > inner && authorLines > 1) {
        authorLines = 1;
        authorHeight = authorLine;
        authorText = book_view::layoutLines(width, author, authorFont, authorLines);
    }
    const book_view::TextLines titleText = book_view::layoutLines(width, title, titleFont, titleLines);
    const qreal titleHeight = titleText.height();
    const qreal total = titleHeight + gap + authorHeight;
    const qreal top = tile.top() + std::max(textTop, (tile.height() - total) / 2);
    painter.save();
    if (!titleText.lines.isEmpty()) {
        painter.setPen(withAlpha(Qt::black, 0.35));  // the soft shadow under the title
        book_view::drawLines(painter, QPointF(tile.left() + padding + 0.8, top + 1), width, titleText, titleFont,
                             Qt::AlignHCenter);
        painter.setPen(Qt::white);
        book_view::drawLines(painter, QPointF(tile.left() + padding, top), width, titleText, titleFont, Qt::AlignHCenter);
    }
    if (authorLines > 0 && !authorText.lines.isEmpty()) {
        painter.setPen(withAlpha(Qt::white, 0.8));
        book_view::drawLines(painter, QPointF(tile.left() + padding, top + titleHeight + gap), width, authorText, authorFont,
                             Qt::AlignHCenter);
    }
    painter.restore();
}

QPoint BookCoverCard::baseLayerOffset() {
    const qreal r = shadowReach();
    return layerBox(QRectF(-r, -r, 2 * r, 2 * r)).topLeft();
}

QPixmap BookCoverCard::baseLayer(const QSizeF& tile, const Book& book, OwnershipMark mark, const BookViewDeps& deps,
                                 const QPixmap& image, qreal dpr) {
    const QRectF at(QPointF(0, 0), tile);
    const QRectF based = at.adjusted(-shadowReach(), -shadowReach(), shadowReach(), shadowReach());
    const auto generatedCover = [&] {
        QImage generated((at.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        generated.setDevicePixelRatio(dpr);
        generated.fill(Qt::transparent);
        QPainter text(&generated);
        text.setRenderHint(QPainter::Antialiasing);
        paintGenerated(text, at, book, mark, deps);
        return generated;
    };
    const QRect box = layerBox(based);
    const QPoint offset = -box.topLeft() * int(dpr);
    if (!book_view::wholePixelRatio(dpr) || (!image.isNull() && image.devicePixelRatio() != dpr)) {
        return renderLayer(based, dpr, [&](QPainter& into) {
            AppDesign::paintShadows(into, at, kRadius, AppDesign::subtleShadow());
            const QImage generated = generatedCover();
            QPainterPath clip;
            clip.addRoundedRect(at, kRadius, kRadius);
            into.setClipPath(clip, Qt::IntersectClip);
            into.drawImage(at.topLeft(), generated);
            if (!image.isNull()) into.drawPixmap(at.topLeft(), image);
        }).pixmap;
    }
    // On whole pixels the layer is composed: the size's shadow and outline are kept, and the
    // covers go through the outline's coverage by hand. A clip path would send every row of
    // them through the raster engine's thread pool; the pixels are the same.
    const QString size = sizeKey(at.size(), dpr);
    QImage layer = keptImage(QLatin1String("shadow\n") + size, [&] {
        QImage shadow = renderLayer(based, dpr, [&](QPainter& into) {
            AppDesign::paintShadows(into, at, kRadius, AppDesign::subtleShadow());
        }).pixmap.toImage();
        return shadow.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    // Never destroyed, like the kept images; a handful of sizes at a time.
    static auto* outlines = new QHash<QString, Coverage>;
    if (outlines->size() >= 32) outlines->clear();
    auto outline = outlines->constFind(size);
    if (outline == outlines->constEnd()) outline = outlines->insert(size, coverageOf(outlineMask(at, dpr)));
    blendOnto(layer, offset, clipped(generatedCover(), *outline));
    if (!image.isNull()) blendOnto(layer, offset, clipped(image.toImage(), *outline));
    return QPixmap::fromImage(std::move(layer));
}

void BookCoverCard::paint(QPainter& painter, const QRectF& tile, const Book& book, const Options& options,
                          const BookViewDeps& deps, qreal dpr) {
    const ThemeData& theme = ThemeData::current();
    const OwnershipMark mark = ownershipMarkOf(book);
    const QRectF at(QPointF(0, 0), tile.size());  // the tile in the coordinates of its layers
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The layers are drawn pixel for pixel: smoothing would not change them, but sends each blit
    // through the raster engine's slow path, which splits it over the thread pool.
    if (painter.deviceTransform().type() <= QTransform::TxTranslate) painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    // The shadow and the clipped covers: drawn once per book, size and arrived image. The
    // generated cover's text layout is the costly part, the shadow's rings the next one.
    const QString cover = book.displayCoverUrl().value_or(QString());
    QPixmap image;
    if (!cover.isEmpty()) {
        const CoverSpec spec{.coverUrl = cover, .size = tile.size(), .borderRadius = kRadius,
                             .usePeerCache = options.usePeerCache, .mark = mark};
        // While the image loads, and when it fails, the generated cover shows.
        const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(spec, dpr);
        if (found.state == CoverImageStore::State::Ready) image = found.pixmap;
    }
    const QString& frame = frameKey(tile.size(), dpr, book_view::darkStyle(deps), theme.fontFamily);
    const QString key = QLatin1String("gencover\n") + book.id().value_or(QString()) + QLatin1Char('\n') +
                        BookDisplay::titleOf(deps.translate, book) + QLatin1Char('\n') + book.author().value_or(QString()) +
                        frame + QLatin1Char('\n') + QString::number(int(mark)) + QLatin1Char('\n') +
                        QString::number(image.isNull() ? 0 : image.cacheKey());
    QPixmap base;
    if (!QPixmapCache::find(key, &base)) {
        base = baseLayer(at.size(), book, mark, deps, image, dpr);
        QPixmapCache::insert(key, base);
    }
    painter.drawPixmap(tile.topLeft() + QPointF(baseLayerOffset()), base);

    // The marks over the cover: the same few looks on many tiles, each drawn once.
    const bool hasStatus = book_status::hasReadingStatus(book.readingStatus());
    const OwnershipMark badge = badgeMarkOf(book, hasStatus);
    if (badge != OwnershipMark::none) {
        const ownership_badge::Colors colors = ownership_badge::colorsFor(theme);
        const qreal d = ownership_badge::diameter(badge, kBadgeIcon);
        drawShared(painter, tile.topLeft(),
                   QLatin1String("badge\n") + QString::number(int(badge)) + QLatin1Char('\n') + hex(colors.fill.rgba()) +
                       QLatin1Char('\n') + hex(colors.icon.rgba()) + frame,
                   [&] {
                       return renderLayer(QRectF(8, 8, d, d), dpr, [&](QPainter& into) {
                           ownership_badge::paint(into, QPointF(8, 8), badge, kBadgeIcon, colors);
                       });
                   });
    }

    if (options.showNewBadge && book.isNew()) {
        const QString text = deps.translate(QStringLiteral("badge_new"));
        drawShared(painter, tile.topLeft(),
                   QLatin1String("band\n") + text + frame,
                   [&] {
                       return renderLayer(NewCornerBand::paintedRectOn(at, text), dpr, [&](QPainter& into) {
                           NewCornerBand::paint(into, at, text, OwnershipMark::none);
                       });
                   });
    }

    if (hasStatus) {
        const book_view::StatusLook look = book_view::statusLook(deps, book_view::readingStatusOf(book), Qt::black);
        const bool pill = statusIsPill(tile);
        const QString lookKey = QLatin1String("status\n") + look.label + QLatin1Char('\n') +
                                (look.known ? look.icon : QString()) + QLatin1Char('\n') + hex(look.color.rgba()) +
                                (options.isFavorite ? QLatin1String("\nf") : QLatin1String("\n-")) + frame;
        drawShared(painter, tile.topLeft(), lookKey, [&] {
            const QRectF box = statusBox(at, look.label, options.isFavorite);
            const status_colors::Badge badge = status_colors::onCover(look.color);
            return renderLayer(box, dpr, [&](QPainter& into) {
                into.setPen(Qt::NoPen);
                into.setBrush(badge.fill);
                if (pill) {
                    into.drawRoundedRect(box, 4, 4);
                    into.setPen(badge.ink);
                    into.setFont(book_view::pillFont());
                    const QString text = QFontMetricsF(book_view::pillFont()).elidedText(
                        look.label.toUpper(), Qt::ElideRight, box.width() - 2 * kPillPadding);
                    into.drawText(box, Qt::AlignCenter, text);
                } else {
                    into.drawEllipse(box);
                    material_icon::paint(into, box, look.known ? look.icon : QStringLiteral("menu_book"), badge.ink, 12);
                }
            });
        });
    }

    if (!options.availabilityLabel.isEmpty())
        wishlist_availability_badge::paint(painter, tile.bottomLeft() + QPointF(8, -8), tile.width() - 16,
                                           options.availabilityLabel);

    if (options.isFavorite) {
        const QColor fill = theme.colors.surface;
        const QRectF ribbon = ribbonRect(at);
        drawShared(painter, tile.topLeft(), QLatin1String("ribbon\n") + hex(fill.rgba()) + frame, [&] {
            return renderLayer(ribbon.adjusted(-1, -1, 1, 1), dpr, [&](QPainter& into) {
                FavoriteRibbonPainter(FavoriteRibbonPainter::kBandWidth, fill).paint(into, ribbon.topLeft());
            });
        });
    }
    painter.restore();
}
