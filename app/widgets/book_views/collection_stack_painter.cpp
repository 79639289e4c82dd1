/*
 * Draws a collection's pile of covers and the coloured block for one without covers, and computes
 * the geometry, progress and colours behind them. paintPile gets the layer size and poses from
 * geometryFor, builds a key from what the picture depends on and, on a miss, paints layers,
 * ribbon, tag, badge and progress pill into a pixmap that it keeps. Layers have a cache of their
 * own, so a changed count redraws the overlays without clipping the covers again. The caches and
 * fonts are static and unlocked, which ties painting to the GUI thread.
 */
#include "widgets/book_views/collection_stack_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QCache>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "theme/theme_data.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/favorite_ribbon.h"
#include "widgets/controls/material_icon.h"

namespace collection_stack {

namespace {

// Lowest layer first; a pile of n layers takes the last n rows.
constexpr Pose kPoseTable[kMaxLayers] = {{-11, -15, -5}, {-5, -7, -3}, {6, 8, -1}, {0, 0, 0}};
constexpr qreal kLayerRadius = 6;
constexpr qreal kCoverAspect = 0.67;

QFont stackFont(int pixelSize, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// The fonts and their metrics, made once: a pile is painted for every card in sight.
struct StackFonts {
    QFont tag = stackFont(8, QFont::Bold);
    QFont count = stackFont(11, QFont::Bold);
    QFont progress = stackFont(10, QFont::Bold);
    // Members are initialised in the order they are declared, so the metrics must stay below the
    // fonts they are built from.
    QFontMetricsF tagMetrics{tag};
    QFontMetricsF countMetrics{count};
    QFontMetricsF progressMetrics{progress};
};
const StackFonts& stackFonts() {
    static const StackFonts fonts;
    return fonts;
}

void paintLayerShadow(QPainter& painter, const QRectF& box, bool top) {
    // Two soft rings under the box, deeper under the topmost layer.
    const int alpha = top ? 46 : 22;
    painter.setPen(Qt::NoPen);
    for (int ring = 0; ring < 2; ++ring) {
        // The topmost layer gets spreads 2 and 4 with alpha 46 and 23, the others 1 and 2 with
        // alpha 22 and 11. The widest ring reaches 5 below the box, which fits kLayerPad; a larger
        // spread needs a larger pad or the picture cuts it off.
        const qreal spread = top ? 2.0 + ring * 2 : 1.0 + ring;
        painter.setBrush(QColor(0, 0, 0, alpha / (ring + 1)));
        painter.drawRoundedRect(box.adjusted(-spread / 2, spread / 2, spread / 2, spread + 1), kLayerRadius + spread / 2,
                                kLayerRadius + spread / 2);
    }
}

// Room around a layer's picture for its shadow.
constexpr qreal kLayerPad = 6;

// A layer as a picture (shadow, surface, cover clipped to the corners), kept while its cover
// shows the same thing: the clipping and the shadows are drawn once, not on every frame.
// What a layer shows now, as a key: its size, its cover's state and picture, the theme's surface.
QString layerKey(const QSizeF& size, const QString& coverUrl, bool top, qreal dpr) {
    const CoverSpec spec{.coverUrl = coverUrl, .size = size, .borderRadius = kLayerRadius};
    const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(spec, dpr);
    const bool network = coverUrl.startsWith(QLatin1String("http")) || coverUrl.startsWith(QLatin1String("/api"));
    QString key = QStringLiteral("%1x%2@%3:%4:%5:%6:%7")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(dpr)
                      .arg(top)
                      .arg(int(found.state))
                      .arg(network)
                      .arg(ThemeData::current().colors.surface.rgba());
    // Without a Ready cover the key holds no URL, so layers of one size and state share a picture,
    // parted by the top and network flags. A Ready cover adds the pixmap's cacheKey, which Qt
    // changes with the pixmap's content, so a replaced image makes a new entry and the old one
    // drops out of the cache in time.
    if (found.state == CoverImageStore::State::Ready) key += QLatin1Char(':') + QString::number(found.pixmap.cacheKey());
    return key;
}

QPixmap layerPicture(const QSizeF& size, const QString& coverUrl, bool top, qreal dpr) {
    static QCache<QString, QPixmap> pictures(24 * 1024);  // KiB
    const CoverSpec spec{.coverUrl = coverUrl, .size = size, .borderRadius = kLayerRadius};
    const QString key = layerKey(size, coverUrl, top, dpr);
    if (const QPixmap* kept = pictures.object(key)) return *kept;
    const QSizeF full(size.width() + 2 * kLayerPad, size.height() + 2 * kLayerPad);
    QPixmap picture((full * dpr).toSize());
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixmap is copied into the cache.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(QPointF(kLayerPad, kLayerPad), size);
        paintLayerShadow(p, box, top);
        p.setBrush(ThemeData::current().colors.surface);
        p.drawRoundedRect(box, kLayerRadius, kLayerRadius);
        CoverImageStore::instance().paint(p, box, spec, dpr);
    }
    // The cost is the picture's size in KiB at 4 bytes a pixel: a 120 x 180 layer at ratio 2 is
    // 264 x 384 pixels, 396 KiB, so about 62 fit. insert deletes an object that costs more than
    // the whole cache, which is why the local picture is returned and not the stored one.
    pictures.insert(key, new QPixmap(picture), std::max<qsizetype>(1, qsizetype(picture.width()) * picture.height() * 4 / 1024));
    return picture;
}

void paintLayer(QPainter& painter, const Geometry& g, int i, const QString& coverUrl, qreal dpr) {
    const bool top = i == g.layers - 1;
    const QPixmap picture = layerPicture(g.layer, coverUrl, top, dpr);
    painter.save();
    // Combined with the painter's current transform, so the caller's offset still holds. The
    // layer's box starts at (0, 0) here, and its picture one pad before that.
    painter.setTransform(layerTransform(g, i), true);
    painter.drawPixmap(QPointF(-kLayerPad, -kLayerPad), picture);
    painter.restore();
}

void paintTag(QPainter& painter, const QRectF& covers, qreal top, const QString& tag) {
    if (tag.isEmpty()) return;
    const QFont& font = stackFonts().tag;
    const QString text = tag.toUpper();
    const QFontMetricsF& fm = stackFonts().tagMetrics;
    // The cap keeps a long tag inside the covers: covers 100 wide allow a chip of 92, which begins
    // 3 after their left edge and ends 5 before the right one. The text is then elided to leave 3
    // on both sides.
    const QSizeF chip(std::min(fm.horizontalAdvance(text) + 10, covers.width() - 8), fm.height() + 3);
    const QRectF box(covers.right() - 5 - chip.width(), top, chip.width(), chip.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1E, 0x63, 0xD6));
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, box.width() - 6));
}

// The badge's box: its top on the covers' top edge, reaching a little past their right edge.
QRectF countBadgeRect(const QRectF& covers, int count) {
    const QFontMetricsF& fm = stackFonts().countMetrics;
    const qreal h = fm.height() + 4;
    const qreal w = std::max(h, fm.horizontalAdvance(QString::number(count)) + 12);
    return {covers.right() - w + 6, covers.top(), w, h};
}

void paintCountBadge(QPainter& painter, const QRectF& box, int count) {
    const ThemeData& theme = ThemeData::current();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(box.translated(0, 1), box.height() / 2, box.height() / 2);
    painter.setBrush(theme.colors.primary);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(stackFonts().count);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, QString::number(count));
}

void paintProgress(QPainter& painter, const QRectF& covers, const QRectF& place, int owned, int total) {
    const Progress p = progressOf(owned, total);
    const QFont& font = stackFonts().progress;
    const QFontMetricsF& fm = stackFonts().progressMetrics;
    const QString text = QString::number(owned) + QLatin1Char('/') + QString::number(total);
    const qreal barWidth = std::clamp(covers.width() * 0.3, 18.0, 40.0);
    const qreal h = fm.height() + 6;
    const qreal w = std::min(place.width() - 4, barWidth + 6 + fm.horizontalAdvance(text) + 16);
    const QRectF pill(place.center().x() - w / 2, covers.bottom() - 6 - h, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(10, 12, 24, 165));
    painter.drawRoundedRect(pill, h / 2, h / 2);
    const QRectF track(pill.left() + 8, pill.center().y() - 2, barWidth, 4);
    painter.setBrush(QColor(255, 255, 255, 64));
    painter.drawRoundedRect(track, 2, 2);
    if (p.fraction > 0) {
        const QRectF fill(track.left(), track.top(), track.width() * p.fraction, track.height());
        if (p.complete) {
            painter.setBrush(QColor(0x4C, 0xD9, 0x64, 90));  // the glow
            painter.drawRoundedRect(fill.adjusted(-1.5, -1.5, 1.5, 1.5), 3.5, 3.5);
        }
        painter.setBrush(p.complete ? QColor(0x34, 0xC7, 0x59) : QColor(0xA5, 0xB4, 0xFC));
        painter.drawRoundedRect(fill, 2, 2);
    }
    painter.setFont(font);
    painter.setPen(p.complete ? QColor(0x98, 0xF5, 0xC8) : QColor(Qt::white));
    painter.drawText(QRectF(track.right() + 6, pill.top(), pill.right() - track.right() - 10, pill.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text);
}

void paintRibbon(QPainter& painter, const QPointF& topLeft) {
    const FavoriteRibbonPainter ribbon(FavoriteRibbonPainter::kBandWidth, {});
    ribbon.paint(painter, topLeft);
}

}  // namespace

// Two layers take the last two rows of the table, the one turned by 6 degrees and the straight
// one. Since rows are taken from the end, the topmost layer is straight for any count, and 0 is
// raised to one layer.
QList<Pose> posesFor(int layers) {
    const int n = std::clamp(layers, 1, kMaxLayers);
    QList<Pose> out;
    for (int i = kMaxLayers - n; i < kMaxLayers; ++i) out.append(kPoseTable[i]);
    return out;
}

// Piles of several layers are narrower, 0.82 against 0.94, which leaves room for the turned
// corners. Four covers in a place of 150 x 208 give w = 123 and h = 183.6, so the margin is (13.5,
// 12.2). One cover gives w = 141, whose height of 210.4 exceeds the cap of 195.5, so the cap wins
// and the box is wider than the cover's proportions.
Geometry geometryFor(const QSizeF& place, int coverCount) {
    Geometry g;
    g.layers = std::clamp(coverCount, 1, kMaxLayers);
    g.poses = posesFor(g.layers);
    const qreal w = (g.layers == 1 ? 0.94 : 0.82) * place.width();
    const qreal h = std::min(0.94 * place.height(), w / kCoverAspect);
    g.layer = QSizeF(w, h);
    g.margin = QPointF((place.width() - w) / 2, (place.height() - h) / 2);
    return g;
}

QTransform layerTransform(const Geometry& geometry, int i) {
    const Pose pose = geometry.poses.value(i);
    const QPointF centre = geometry.coversRect().center();
    QTransform t;
    // Read from the bottom up: to the box's place, about its centre, then the shift.
    t.translate(pose.dx, pose.dy);
    // The pose's shift stands before the rotation in the code, so it runs along the place's axes;
    // placed after it, the shift would follow the tilted ones.
    t.translate(centre.x(), centre.y());
    t.rotate(pose.angle);
    t.translate(-geometry.layer.width() / 2, -geometry.layer.height() / 2);
    return t;
}

Progress progressOf(int owned, int total) {
    Progress p;
    // Guards the division: a total of 0 gives 0, 3 of 4 gives 0.75, and more owned than the total
    // stays at 1. complete asks for equal counts above 0, so an empty collection is not complete.
    p.fraction = total >= 1 ? std::clamp(qreal(owned) / qreal(total), 0.0, 1.0) : 0.0;
    p.complete = owned == total && total > 0;
    return p;
}

namespace {

// The pile drawn at the origin of a place of `size`.
void paintPileAt(QPainter& painter, const QSizeF& size, const Geometry& g, const Pile& pile, const QString& tag, qreal dpr) {
    // Lowest layer first, so that later ones lie over it. Without covers there is still one layer,
    // and value(i) then gives it an empty URL.
    for (int i = 0; i < g.layers; ++i) paintLayer(painter, g, i, pile.coverUrls.value(i), dpr);
    const QRectF covers = g.coversRect();
    const QRectF local(QPointF(0, 0), size);
    if (pile.isFavorite) paintRibbon(painter, QPointF(covers.left() + 3, covers.top() - kRibbonRise));
    const bool badge = pile.totalCount > 1;
    const QRectF badgeBox = countBadgeRect(covers, pile.totalCount);
    // The tag sits 4 under the badge, or 6 under the covers' top edge when a total of one or none
    // leaves the badge out.
    paintTag(painter, covers, badge ? badgeBox.bottom() + 4 : covers.top() + 6, tag);
    if (badge) paintCountBadge(painter, badgeBox, pile.totalCount);
    if (pile.totalCount > 0) paintProgress(painter, covers, local, pile.ownedCount, pile.totalCount);
}

// How far a pile may reach outside its place: the turned layers, the badge, the ribbon.
constexpr qreal kPileReach = 32;

}  // namespace

void paintPile(QPainter& painter, const QRectF& place, const Pile& pile, const QString& tag, qreal dpr) {
    // Piles are kept as pictures while what they show stays the same: a frame then draws each
    // card in sight with one blit instead of four turned covers and their overlays.
    static QCache<QString, QPixmap> pictures(48 * 1024);  // KiB
    const Geometry g = geometryFor(place.size(), int(pile.coverUrls.size()));
    const ThemeData& theme = ThemeData::current();
    // The place's size is in the key but not its position, so a scrolled pile finds its picture
    // again. Whatever paintPileAt starts to depend on must be added here, or the old picture stays
    // on screen. The tag is filled in last, because a later arg would take a %1 inside it for a
    // marker.
    QString key = QStringLiteral("%1x%2@%3:%4/%5:%6:%7:%8")
                      .arg(place.width())
                      .arg(place.height())
                      .arg(dpr)
                      .arg(pile.ownedCount)
                      .arg(pile.totalCount)
                      .arg(pile.isFavorite)
                      .arg(theme.colors.primary.rgba())
                      .arg(tag);
    // The layers' keys are made even when the pile is already kept: this is how a loaded cover or
    // a new surface colour leads to a fresh picture.
    for (int i = 0; i < g.layers; ++i) key += QLatin1Char('|') + layerKey(g.layer, pile.coverUrls.value(i), i == g.layers - 1, dpr);
    const QPointF origin = place.topLeft() - QPointF(kPileReach, kPileReach);
    if (const QPixmap* kept = pictures.object(key)) {
        painter.drawPixmap(origin, *kept);
        return;
    }
    const QSizeF full(place.width() + 2 * kPileReach, place.height() + 2 * kPileReach);
    QPixmap picture((full * dpr).toSize());
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(kPileReach, kPileReach);
        paintPileAt(p, place.size(), g, pile, tag, dpr);
    }
    pictures.insert(key, new QPixmap(picture), std::max<qsizetype>(1, qsizetype(picture.width()) * picture.height() * 4 / 1024));
    painter.drawPixmap(origin, picture);
}

QSizeF fallbackSize(const QSizeF& place) {
    const qreal w = 0.94 * place.width();
    return {w, std::min(0.94 * place.height(), w / kCoverAspect)};
}

// A hash of 3105 gives 3105 % 140 + 60 = 85, then 12 + 60 = 72 and 0 + 60 = 60. Channels stay
// within 60 .. 199. The 64-bit argument lets the lowest 32-bit hash be negated without overflow.
QColor colorFromHash(qint64 hash) {
    const quint64 a = quint64(hash < 0 ? -hash : hash);
    return QColor::fromRgb(int(60 + a % 140), int(60 + (a >> 8) % 140), int(60 + (a >> 16) % 140));
}

qint32 nameHash(const QString& name) {
    // 31-multiplier over the UTF-16 units, wrapping as a 32-bit signed integer.
    quint32 h = 0;
    // Unsigned arithmetic, because signed overflow is undefined in C++: "ab" gives 97 * 31 + 98 =
    // 3105.
    for (const QChar c : name) h = h * 31u + c.unicode();
    return qint32(h);
}

QColor colorFromName(const QString& name) { return colorFromHash(nameHash(name)); }

void paintColoredFallback(QPainter& painter, const QRectF& place, const QString& storedName, bool isFavorite) {
    static QCache<QString, QPixmap> blocks(8 * 1024);  // KiB
    const QColor c = colorFromName(storedName);
    const QSizeF size = fallbackSize(place.size());
    const QRectF block(place.left() + (place.width() - size.width()) / 2, place.top() + (place.height() - size.height()) / 2,
                       size.width(), size.height());
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("%1:%2x%3@%4").arg(c.rgba()).arg(size.width()).arg(size.height()).arg(dpr);
    QPixmap picture;
    if (const QPixmap* kept = blocks.object(key)) {
        picture = *kept;
    } else {
        const QSizeF full(size.width() + 2 * kLayerPad, size.height() + 2 * kLayerPad);
        picture = QPixmap((full * dpr).toSize());
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(QPointF(kLayerPad, kLayerPad), size);
        paintLayerShadow(p, box, true);
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        QColor faded = c;
        faded.setAlphaF(0.8);
        gradient.setColorAt(0, faded);
        gradient.setColorAt(1, c);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(box, 10, 10);
        const qreal icon = std::clamp(std::min(box.width(), box.height()) * 0.32, 16.0, 56.0);
        material_icon::paint(p, QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                             QStringLiteral("collections_bookmark"), Qt::white, int(icon));
        // The painter would live to the end of this branch, so it is ended by hand before the
        // pixmap is copied.
        p.end();
        blocks.insert(key, new QPixmap(picture), std::max<qsizetype>(1, qsizetype(picture.width()) * picture.height() * 4 / 1024));
    }
    painter.drawPixmap(block.topLeft() - QPointF(kLayerPad, kLayerPad), picture);
    // The ribbon is painted outside the kept picture, since the key says nothing of isFavorite.
    if (isFavorite) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        paintRibbon(painter, QPointF(block.left() + 3, block.top() - kRibbonRise));
        painter.restore();
    }
}

}  // namespace collection_stack
