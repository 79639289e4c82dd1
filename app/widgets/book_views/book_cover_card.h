#pragma once

// One book as a cover tile, painted in layers: the generated cover, the cover image, the
// not-owned treatment, the ownership badge, the new-book band, the status pill or circle, the
// availability badge and the favourite ribbon. A painter for item delegates, not a widget.

#include <optional>

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include "widgets/book_views/book_view_support.h"

class Book;
class QPainter;

class BookCoverCard final {
public:
    BookCoverCard() = delete;

    static constexpr qreal kRadius = 8;
    static constexpr qreal kPillMinWidth = 120;  // narrower tiles show the status as a circle
    static constexpr qreal kCircle = 22;

    struct Options {
        bool usePeerCache = false;
        QString availabilityLabel;  // empty: no availability badge
        bool showNewBadge = false;
        bool isFavorite = false;
    };

    // The generated cover's colour, the same in every view (generatedCoverArgb of the colour seed).
    static QColor generatedColor(const Book& book);
    // Room kept right of the status indicator: 30.36 beside the ribbon, else 8.
    static qreal statusRight(bool isFavorite) { return isFavorite ? 30.36 : 8; }
    // Where the status indicator lies on `tile`; empty without a status.
    static QRectF statusRect(const QRectF& tile, const Book& book, const Options& options, const BookViewDeps& deps);
    static bool statusIsPill(const QRectF& tile) { return tile.width() >= kPillMinWidth; }
    // The ribbon's box: its top 14.76 above the tile, its right side 8 in from the right edge.
    static QRectF ribbonRect(const QRectF& tile);
    // The tile's accessible label: the cover label.
    static QString accessibleLabel(const Book& book, const BookViewDeps& deps);

    static void paint(QPainter& painter, const QRectF& tile, const Book& book, const Options& options,
                      const BookViewDeps& deps, qreal devicePixelRatio);
    // The generated cover alone (also under images that have not arrived).
    static void paintGenerated(QPainter& painter, const QRectF& tile, const Book& book, OwnershipMark mark,
                               const BookViewDeps& deps);
    // A tile's lowest layer: its shadow, and over it the generated cover and the cover image (if
    // any) clipped to the rounded tile; drawn at baseLayerOffset() from the tile's top left.
    static QPixmap baseLayer(const QSizeF& tile, const Book& book, OwnershipMark mark, const BookViewDeps& deps,
                             const QPixmap& image, qreal dpr);
    static QPoint baseLayerOffset();
};
