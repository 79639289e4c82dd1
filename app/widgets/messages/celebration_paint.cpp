/*
 * Draws soft shadows, glows, gradient boxes and wrapped text for the overlays. The slow part,
 * blurring an image's alpha channel, runs once per distinct shape; box and text shadows keep their
 * pictures in one shared cache, and later frames only draw them at the opacity wanted. Text is
 * measured and broken into a Block first and drawn from it afterwards, so the painter must by then
 * carry the font it was measured with. The cache has no lock, so drawing belongs on one thread.
 */
#include "widgets/messages/celebration_paint.h"

#include <algorithm>
#include <cmath>

#include <functional>
#include <vector>

#include <QCache>
#include <QImage>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>


namespace celebration_paint {

QFont font(int pixelSize, int weight, qreal letterSpacing) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QSizeF textSize(const QFont& font, const QString& text) {
    const QFontMetricsF m(font);
    return {m.horizontalAdvance(text), m.height()};
}

QStringList linesOf(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maxLines 2 the first line is kept as laid out, and the second, reached when one
        // line is stored, takes everything from its start to the end of the text.
        if (lines.size() == maxLines - 1) {
            // The last line allowed holds the rest of the text, cut to fit.
            const QString rest = text.mid(line.textStart());
            // simplified() turns line breaks and runs of spaces into single spaces, so the rest is
            // measured and cut as one line.
            lines.append(metrics.elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Text that fits in one line skips the layout; other text goes through linesOf. The result holds
// at least one line, so its height is never below one row.
Block block(const QString& text, const QFont& font, qreal maxWidth, int maxLines) {
    Block b;
    b.lineHeight = QFontMetricsF(font).height();
    const QSizeF whole = textSize(font, text);
    b.lines = whole.width() <= maxWidth ? QStringList{text} : linesOf(text, font, maxWidth, maxLines);
    // linesOf gives nothing when the width is zero or negative.
    if (b.lines.isEmpty()) b.lines.append(QString());
    qreal widest = 0;
    for (const QString& line : b.lines) widest = std::max(widest, textSize(font, line).width());
    // A word longer than maxWidth is not broken, so its line can be wider than the limit; the
    // reported size is capped all the same.
    b.size = QSizeF(std::min(widest, maxWidth), b.lineHeight * b.lines.size());
    return b;
}

// The rows are centred as a group: two 20 px rows in a box 100 px high start 30 px below its top.
// The painter's font is not set here.
void drawBlock(QPainter& p, const QRectF& box, const Block& b) {
    qreal y = box.center().y() - b.size.height() / 2;
    for (const QString& line : b.lines) {
        p.drawText(QRectF(box.left(), y, box.width(), b.lineHeight), Qt::AlignCenter, line);
        y += b.lineHeight;
    }
}

namespace {

// Three box blurs in a row approach a gaussian; `radius` is each box's half width.
void boxBlurAlpha(std::vector<float>& alpha, int width, int height, int radius) {
    if (radius < 1) return;
    // One buffer serves both directions, so it takes the longer side.
    std::vector<float> line(static_cast<size_t>(std::max(width, height)));
    const auto pass = [&](int count, int length, auto at) {
        for (int c = 0; c < count; ++c) {
            float sum = 0;
            // Positions outside the line repeat its edge pixel, which keeps the divisor the same
            // for every pixel.
            for (int i = -radius; i <= radius; ++i) sum += *at(c, std::clamp(i, 0, length - 1));
            for (int i = 0; i < length; ++i) {
                line[static_cast<size_t>(i)] = sum / static_cast<float>(2 * radius + 1);
                // The window slides by adding the pixel that enters and taking off the one that
                // leaves, so the cost does not grow with the radius. The leaving value must be the
                // unblurred one, which is why results wait in `line` until the whole line is done.
                sum += *at(c, std::min(i + radius + 1, length - 1)) - *at(c, std::max(i - radius, 0));
            }
            for (int i = 0; i < length; ++i) *at(c, i) = line[static_cast<size_t>(i)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        // `at` returns a pointer into alpha, which lets the same pass run along rows and then
        // along columns.
        pass(height, width, [&](int row, int x) { return &alpha[static_cast<size_t>(row * width + x)]; });
        pass(width, height, [&](int col, int y) { return &alpha[static_cast<size_t>(y * width + col)]; });
    }
}

// `draw` paints a shape in opaque white into a picture of `size`; the picture comes back as
// `color` (at full strength) with the shape's outline blurred by `blur` (a CSS blur radius).
QImage blurredShape(QSize size, const QColor& color, qreal blur, const std::function<void(QPainter&)>& draw) {
    // This format is not premultiplied, so the loop at the end can write the full colour beside
    // any alpha.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        draw(painter);
    }
    const int w = size.width();
    const int h = size.height();
    std::vector<float> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[static_cast<size_t>(y * w + x)] = static_cast<float>(qAlpha(row[x]));
    }
    // A blur of 10 gives a half width of 6, so each box averages 13 pixels. Blurs under about 0.86
    // round to 0 and leave the shape sharp.
    boxBlurAlpha(alpha, w, h, static_cast<int>(std::lround(blur * 0.58)));
    // The colour's own opacity is dropped here; the callers apply it through the painter, so one
    // picture serves a whole fade.
    const QRgb rgb = color.rgb() & 0x00FFFFFF;
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(static_cast<int>(std::lround(alpha[static_cast<size_t>(y * w + x)])), 0, 255);
            row[x] = rgb | (static_cast<QRgb>(a) << 24);
        }
    }
    return image;
}

// Each picture costs 1, so the limit is 160 pictures. The cache owns them and deletes the least
// recently used, so a pointer from it must not be kept beyond the current draw.
QCache<QString, QImage>& pictures() {
    static QCache<QString, QImage> cache(160);
    return cache;
}

}  // namespace

void shadow(QPainter& p, const QRectF& box, qreal radius, const QColor& color, QPointF offset, qreal blur, qreal spread) {
    if (color.alphaF() <= 0 || box.isEmpty()) return;
    // Drawn once into a picture of the colour at full strength, then at the colour's opacity on
    // every frame: a blur is too slow to compute per frame.
    const QSizeF shape = box.size() + QSizeF(2 * spread, 2 * spread);
    // The corner grows with the spread so that a circle stays one: a 40 px box with radius 20 and
    // spread 4 becomes 48 px with corner 24.
    const qreal corner = std::min(radius + spread, std::min(shape.width(), shape.height()) / 2);
    // Three boxes of about 0.58 blur reach 1.74 blur outwards. For a blur of 10 that is 18 px,
    // within the margin of 19.
    const int margin = static_cast<int>(std::ceil(blur * 1.75)) + 1;
    const QSize size(static_cast<int>(std::ceil(shape.width())) + 2 * margin,
                     static_cast<int>(std::ceil(shape.height())) + 2 * margin);
    // Lengths are keyed in half pixels. Opacity, position and offset stay out of the key, since
    // they change only how the picture is drawn.
    const QString key = QStringLiteral("box:%1x%2:%3:%4:%5")
                            .arg(qRound(shape.width() * 2))
                            .arg(qRound(shape.height() * 2))
                            .arg(qRound(corner * 2))
                            .arg(qRound(blur * 2))
                            .arg(color.rgb(), 0, 16);
    QImage* picture = pictures().object(key);
    if (!picture) {
        picture = new QImage(blurredShape(size, color, blur, [&](QPainter& painter) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(QPointF(margin, margin), shape), corner, corner);
        }));
        pictures().insert(key, picture);
    }
    const qreal before = p.opacity();
    p.setOpacity(before * color.alphaF());
    // Inside the picture the shape begins at (margin, margin), so stepping back by spread and
    // margin puts it around the box before the offset moves it.
    p.drawImage(box.topLeft() - QPointF(spread + margin, spread + margin) + offset, *picture);
    p.setOpacity(before);
}

void gradientBox(QPainter& p, const QRectF& box, qreal radius, const QColor& from, const QColor& to, bool diagonal) {
    QLinearGradient g(box.topLeft(), diagonal ? box.bottomRight() : box.topRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p.fillPath(path, g);
}

void shadowedText(QPainter& p, const QRectF& box, const QString& text, const QColor& color, const QColor& shadowColor,
                  QPointF offset, qreal blur) {
    p.save();
    if (shadowColor.alphaF() > 0 && !text.isEmpty()) {
        const QFont font = p.font();
        const QSizeF extent = textSize(font, text);
        const int margin = static_cast<int>(std::ceil(blur * 1.75)) + 1;
        const QSize size(static_cast<int>(std::ceil(extent.width())) + 2 * margin,
                         static_cast<int>(std::ceil(extent.height())) + 2 * margin);
        const QString key = QStringLiteral("text:%1:%2:%3:%4").arg(text, font.key()).arg(qRound(blur * 2)).arg(shadowColor.rgb(), 0, 16);
        QImage* picture = pictures().object(key);
        if (!picture) {
            picture = new QImage(blurredShape(size, shadowColor, blur, [&](QPainter& painter) {
                painter.setFont(font);
                painter.setPen(Qt::white);
                painter.drawText(QRectF(QPointF(margin, margin), extent), Qt::AlignCenter, text);
            }));
            pictures().insert(key, picture);
        }
        // The picture is centred the way the text is, so the two line up even where the blur
        // reaches outside the box.
        const QPointF centre = box.center() + offset;
        p.setOpacity(p.opacity() * shadowColor.alphaF());
        p.drawImage(QPointF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0), *picture);
        // Restoring drops the shadow's opacity before the text is drawn; the new save pairs with
        // the restore at the end.
        p.restore();
        p.save();
    }
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

}  // namespace celebration_paint
