#pragma once

// The selection look of a book tile in selection mode: a tinted, bordered overlay over a selected
// tile and the round check in its top-left corner (empty while not selected).

#include <optional>

#include <QtGlobal>

class QPainter;
class QRectF;
struct ThemeData;

namespace selectable_book_tile {

constexpr int kCircle = 26;
constexpr int kInset = 6;

// Nothing outside selection mode (`selected` absent). `radius`: the overlay's corners, which
// follow a tile more rounded than a cover.
void paint(QPainter& painter, const QRectF& tile, std::optional<bool> selected, const ThemeData& theme,
           qreal radius = 8);

}  // namespace selectable_book_tile
