/*
 * Draws the selection marks on top of a tile that is already painted, and hands the painter back
 * in the state it came in.
 */
#include "widgets/book_views/selectable_book_tile.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace selectable_book_tile {

void paint(QPainter& painter, const QRectF& tile, std::optional<bool> selected, const ThemeData& theme, qreal radius) {
    if (!selected) return;
    const ColorSchemeSpec& c = theme.colors;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (*selected) {
        QPainterPath overlay;
        // The 3-pixel stroke is centred on its path, so an inset of 1.5 keeps it within the tile:
        // on the left it covers 0 to 3.
        overlay.addRoundedRect(tile.adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
        painter.fillPath(overlay, withAlpha(c.primary, 0.18));
        painter.strokePath(overlay, QPen(c.primary, 3));
    }
    const QRectF circle(tile.left() + kInset, tile.top() + kInset, kCircle, kCircle);
    painter.setBrush(*selected ? c.primary : c.surface);
    // A theme without an outline colour falls back to the background's text colour, so the empty
    // circle keeps a visible rim.
    painter.setPen(QPen(*selected ? c.primary : (c.outline.isValid() ? c.outline : c.onBackground), 2));
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    if (*selected) material_icon::paint(painter, circle, QStringLiteral("check"), c.onPrimary, 16);
    painter.restore();
}

}  // namespace selectable_book_tile
