#pragma once

// The card of one collection in the collections tab: the pile of up to four covers with the
// collection's counts, or a block coloured after its stored name when it has no cover; the shown
// name below, on at most two lines. A painter for the list's delegate, not a widget.

#include <optional>

#include <QRectF>
#include <QString>
#include <QStringList>

#include "models/collection.h"
#include "utils/translation_lookup.h"

class QPainter;

namespace collection_cover_card {

// Name, ", ", "1 book" or "N books"; for the favourites ", " and "favorite_marker_label".
QString spokenLabelOf(const Collection& collection, const TranslateFn& translate);

struct Layout {
    QRectF coverArea;  // the pile's or the block's place
    QRectF name;
};
// `nameHeight`: the room of two lines of the name. The favourites keep 14.76 above the cover
// area, where the ribbon hangs.
Layout layoutFor(const QRectF& tile, bool isFavorite, qreal nameHeight);

// The name on at most two lines, the second cut with an ellipsis.
QStringList nameLines(const QString& name, const class QFontMetricsF& metrics, qreal width);

struct Look {
    qreal scale = 1.0;  // 0.93 while pressed
    bool focused = false;
    bool hovered = false;
    // The covers of this collection could not be read.
    std::optional<QString> coversError;
};

void paint(QPainter& painter, const QRectF& tile, const Collection& collection, const QStringList& coverUrls,
           const Look& look, const TranslateFn& translate, qreal devicePixelRatio);

}  // namespace collection_cover_card
