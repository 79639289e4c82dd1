/*
 * Draws a collection's card straight onto a painter and supplies the matching text for screen
 * readers. paint asks layoutFor to split the tile into cover area and name area, fills the first
 * with the covers or a substitute, and has nameLines break the name for the second. The functions
 * keep nothing about a collection between calls, so the caller passes in the look, covers and
 * pixel ratio each time.
 */
#include "screens/collections/collection_cover_card.h"

#include <QFontMetricsF>
#include <QPainter>

#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "widgets/book_views/collection_stack_painter.h"
#include "widgets/controls/material_icon.h"

namespace collection_cover_card {

namespace {

QFont cardNameFont() {
    QFont f;
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    return f;
}

}  // namespace

QString spokenLabelOf(const Collection& collection, const TranslateFn& translate) {
    // Uses the same display name as paint, so what is read aloud matches what is drawn.
    QString label = collection_display::collectionDisplayName(translate, collection.source(), collection.name()) +
                    QStringLiteral(", ") + collection_display::bookCountText(translate, collection.totalBooks());
    if (collection.isFavorites()) label += QStringLiteral(", ") + translate(QStringLiteral("favorite_marker_label"));
    return label;
}

// The name is fixed to the tile's bottom and the covers get what remains, less a gap of 6. A tile
// 200 high with a name height of 32 puts the name at 168 and leaves 168 - 6 = 162 for the covers.
// The favourites' ribbon shortens the cover area from above, so names still line up across a line
// of tiles. The height does not drop below 1, even in a tile too low for the name.
Layout layoutFor(const QRectF& tile, bool isFavorite, qreal nameHeight) {
    const qreal top = tile.top() + (isFavorite ? collection_stack::kRibbonRise : 0);
    const qreal nameTop = tile.bottom() - nameHeight;
    return {QRectF(tile.left(), top, tile.width(), std::max<qreal>(1, nameTop - 6 - top)),
            QRectF(tile.left(), nameTop, tile.width(), nameHeight)};
}

QStringList nameLines(const QString& name, const QFontMetricsF& metrics, qreal width) {
    if (metrics.horizontalAdvance(name) <= width) return {name};
    // As many whole words on the first line as fit (a word too long for a line is cut).
    const QStringList words = name.split(QLatin1Char(' '));
    QString first;
    int used = 0;
    for (const QString& word : words) {
        const QString next = first.isEmpty() ? word : first + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(next) > width) break;
        first = next;
        ++used;
    }
    if (used == 0) {
        // Not even the first word fits, so it is cut by characters until it does, keeping at least
        // one. If eight letters fit, "Encyclopaedia" becomes "Encyclop" and "aedia".
        int cut = int(name.size());
        while (cut > 1 && metrics.horizontalAdvance(name.left(cut)) > width) --cut;
        first = name.left(cut);
        return {first, metrics.elidedText(name.mid(cut), Qt::ElideRight, width)};
    }
    // The words that did not fit are joined again and share the second line, with an ellipsis if
    // they are too long for it.
    const QString rest = words.mid(used).join(QLatin1Char(' '));
    return {first, metrics.elidedText(rest, Qt::ElideRight, width)};
}

void paint(QPainter& painter, const QRectF& tile, const Collection& collection, const QStringList& coverUrls,
           const Look& look, const TranslateFn& translate, qreal dpr) {
    const ThemeData& theme = ThemeData::current();
    // Created at the first paint and shared by all cards, so names are measured with the same font
    // they are drawn in.
    static const QFont font = cardNameFont();
    static const QFontMetricsF fm(font);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.scale != 1.0) {
        // Scales around the tile's centre instead of the painter's origin. At 0.93 a tile from 0
        // to 100 shrinks to 3.5 to 96.5.
        painter.translate(tile.center());
        painter.scale(look.scale, look.scale);
        painter.translate(-tile.center());
    }
    if (look.hovered || look.focused) {
        QColor wash = theme.colors.primary;
        // Focus wins over hover: it has the stronger wash and is the only one with an outline.
        wash.setAlpha(look.focused ? 30 : 16);
        painter.setPen(look.focused ? QPen(theme.colors.primary, 2) : QPen(Qt::NoPen));
        painter.setBrush(wash);
        // The wash reaches 6 pixels past the tile at the top and sides and 4 below, so tiles need
        // that much room between them.
        painter.drawRoundedRect(tile.adjusted(-6, -6, 6, 4), 12, 12);
    }
    const bool favorite = collection.isFavorites();
    // Room for two lines is kept even when the name needs one, which gives cover areas the same
    // height from card to card.
    const Layout layout = layoutFor(tile, favorite, 2 * fm.lineSpacing());
    if (coverUrls.isEmpty()) {
        collection_stack::paintColoredFallback(painter, layout.coverArea, collection.name(), favorite);
    } else {
        collection_stack::Pile pile{.coverUrls = coverUrls,
                                    .totalCount = collection.totalBooks(),
                                    .ownedCount = collection.ownedBooks(),
                                    .isFavorite = favorite};
        collection_stack::paintPile(painter, layout.coverArea, pile, translate(QStringLiteral("collection_tag")), dpr);
    }
    // Only the presence of the error counts here; its text is not drawn.
    if (look.coversError) {
        // The covers could not be read: a red mark on the cover area; the card stays usable.
        const QRectF mark(layout.coverArea.left() + 6, layout.coverArea.bottom() - 30, 24, 24);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors.error);
        painter.drawEllipse(mark);
        material_icon::paint(painter, mark.adjusted(4, 4, -4, -4), QStringLiteral("error_outline"), theme.colors.onError, 16);
    }
    const QString name = collection_display::collectionDisplayName(translate, collection.source(), collection.name());
    const QStringList lines = nameLines(name, fm, layout.name.width());
    painter.setFont(font);
    painter.setPen(look.coversError ? theme.colors.error : theme.colors.onSurface);
    for (int i = 0; i < lines.size() && i < 2; ++i) {
        painter.drawText(QRectF(layout.name.left(), layout.name.top() + i * fm.lineSpacing(), layout.name.width(), fm.lineSpacing()),
                         Qt::AlignHCenter | Qt::AlignVCenter, lines[i]);
    }
    painter.restore();
}

}  // namespace collection_cover_card
