#pragma once

// Icons by their material names, drawn from the Material Icons font (looked up among the
// installed fonts, else loaded from the system font folder). Variant suffixes ("_outlined",
// "_rounded", "_sharp") fall back to the nearest glyph the font has. Without the font a plain
// text glyph stands in; nothing here fails.

#include <QColor>
#include <QIcon>
#include <QString>

class QFont;
class QPainter;
class QPixmap;
class QRectF;

namespace material_icon {

// True when the icon font could be found.
bool fontAvailable();
// The icon font at a pixel size (the application font when the icon font is missing).
QFont font(int pixelSize);
// The text that draws the icon: its glyph in the icon font, or a stand-in glyph.
QString glyph(const QString& name);
// True when the font has a glyph for the name (after the variant fallbacks).
bool hasGlyph(const QString& name);

// Draws the icon centred in the box at `pixelSize`.
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, int pixelSize);
// The icon as a square pixmap of `pixelSize` logical pixels (device-pixel-ratio aware).
QPixmap pixmap(const QString& name, const QColor& color, int pixelSize, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, const QColor& color, int pixelSize = 24);

// Overrides where the font is searched (tests point it at a missing file); empty restores.
void setFontPathForTesting(const QString& path);

}  // namespace material_icon
