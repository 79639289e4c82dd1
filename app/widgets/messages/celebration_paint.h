#pragma once

// Drawing pieces the celebration overlays share: soft shadows and glows, gradient pills,
// text with a shadow or a glow, and text cut to a number of lines.

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QRectF>
#include <QString>

class QPainter;

namespace celebration_paint {

QFont font(int pixelSize, int weight, qreal letterSpacing = 0);
// The height and width `text` takes in `font`, on one line.
QSizeF textSize(const QFont& font, const QString& text);
// `text` broken into at most `maxLines` lines of `width`, the last cut with an ellipsis.
QStringList linesOf(const QString& text, const QFont& font, qreal width, int maxLines);

// Text broken to fit `maxWidth` (at most `maxLines`), and the room it takes.
struct Block {
    QStringList lines;
    QSizeF size;
    qreal lineHeight = 0;
};
Block block(const QString& text, const QFont& font, qreal maxWidth, int maxLines = 2);
// Each line centred in its row of `box`.
void drawBlock(QPainter& p, const QRectF& box, const Block& b);

// A blurred shadow under a rounded box (a circle when the radius is half the side).
void shadow(QPainter& p, const QRectF& box, qreal radius, const QColor& color, QPointF offset, qreal blur,
            qreal spread = 0);
// A rounded box filled with a gradient from `from` to `to`, left to right or along the diagonal.
void gradientBox(QPainter& p, const QRectF& box, qreal radius, const QColor& from, const QColor& to,
                 bool diagonal = false);
// Text centred in `box`, with a shadow (offset set) or a glow around it (no offset).
void shadowedText(QPainter& p, const QRectF& box, const QString& text, const QColor& color, const QColor& shadowColor,
                  QPointF offset, qreal blur);

}  // namespace celebration_paint
