#pragma once

// What the painted book views (cover grid, spine shelf, card rows) share: the services they read,
// the way from a model index to its book, and the not-owned look applied to painted colours.

#include <functional>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include "utils/ownership_mark.h"
#include "utils/translation_lookup.h"

class Book;
class FavoritesProvider;
class QModelIndex;
class ThemeProvider;

struct BookViewDeps {
    TranslateFn translate;
    // Inventory statuses and the dark style; null: personal statuses, light look.
    ThemeProvider* theme = nullptr;
    // The favourite ribbons follow it when given.
    FavoritesProvider* favorites = nullptr;
};

namespace book_view {

// The book behind an index of the book list model (also through proxy models); null otherwise.
const Book* bookOf(const QModelIndex& index);

// The colour as the not-owned treatment draws it (the saturation matrix); unchanged for none.
QColor treated(const QColor& color, OwnershipMark mark);

bool inventoryStatuses(const BookViewDeps& deps);
// The theme provider's style, else the current theme's scheme.
bool darkStyle(const BookViewDeps& deps);

// A status indicator: its colour, the translated "reading_status_<value>" and the option's icon.
struct StatusLook {
    QColor color;
    QString label;
    QString icon;
    bool known = false;
};
// `fallback` colours a value without an entry in the status table.
StatusLook statusLook(const BookViewDeps& deps, const QString& status, const QColor& fallback);
// The book's reading status value; empty when it has none.
QString readingStatusOf(const Book& book);

}  // namespace book_view

class QFont;
class QPainter;
class QRectF;

namespace book_view {

// `text` laid out in lines of a width, at most a number of them, the last one elided.
struct TextLines {
    struct Line {
        QString text;
        qreal width = 0;
    };
    QList<Line> lines;
    qreal lineHeight = 0;
    qreal ascent = 0;
    qreal height() const { return lineHeight * qreal(lines.size()); }
};
TextLines layoutLines(qreal width, const QString& text, const QFont& font, int maxLines);
// Draws laid-out lines from `topLeft`, each aligned by `align` within `width`.
void drawLines(QPainter& painter, const QPointF& topLeft, qreal width, const TextLines& lines, const QFont& font,
               Qt::Alignment align);

// Lays `text` out in lines of `width`, at most `maxLines`, the last one elided; gives the lines'
// height and draws them when `painter` is given, each line aligned by `align` within `width`.
qreal paintLines(QPainter* painter, const QPointF& topLeft, qreal width, const QString& text, const QFont& font,
                 int maxLines, Qt::Alignment align);

// A font of the painting family at a pixel size and weight.
QFont fontOf(qreal pixelSize, int weight, bool italic = false);
// The label font of the status pill on the cover cards.
QFont pillFont();

// True when logical coordinates on whole numbers fall on whole device pixels.
bool wholePixelRatio(qreal devicePixelRatio);

// Runs `paint` once per band of at most `rows` device rows across `bounds` (in the painter's
// current coordinates), each clipped to its band. The raster engine splits a fill of more than
// about a hundred spans over the thread pool, whose hand-over costs far more than such small
// fills; band by band the pixels come out the same. At a fractional pixel ratio, whose bands
// would not meet on whole rows, it paints in one go.
void paintInRowBands(QPainter& painter, const QRectF& bounds, int rows, const std::function<void()>& paint);

}  // namespace book_view
