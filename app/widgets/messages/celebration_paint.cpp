#include "widgets/messages/celebration_paint.h"

#include <algorithm>
#include <cmath>

#include <QCache>
#include <QFontMetricsF>
#include <QPixmap>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "theme/app_design.h"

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
        if (lines.size() == maxLines - 1) {
            // The last line allowed holds the rest of the text, cut to fit.
            const QString rest = text.mid(line.textStart());
            lines.append(metrics.elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void shadow(QPainter& p, const QRectF& box, qreal radius, const QColor& color, QPointF offset, qreal blur, qreal spread) {
    if (color.alphaF() <= 0 || box.isEmpty()) return;
    if (blur < 6) {
        AppDesign::paintShadows(p, box, radius, {ShadowSpec{color, offset, blur, spread}});
        return;
    }
    // A wide blur is many layers: drawn once into a picture of the colour at full strength, then
    // drawn at the colour's opacity on every frame.
    const QSize size(qRound(box.width()), qRound(box.height()));
    const int margin = static_cast<int>(std::ceil(blur + spread));
    const QColor solid = withAlpha(color, 1.0);
    const QString key = QStringLiteral("%1x%2:%3:%4:%5:%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(qRound(radius))
                            .arg(qRound(blur))
                            .arg(qRound(spread))
                            .arg(solid.rgb(), 0, 16);
    static QCache<QString, QPixmap> cache(256);
    QPixmap* picture = cache.object(key);
    if (!picture) {
        picture = new QPixmap(size + QSize(2 * margin, 2 * margin));
        picture->fill(Qt::transparent);
        QPainter painter(picture);
        painter.setRenderHint(QPainter::Antialiasing);
        AppDesign::paintShadows(painter, QRectF(QPointF(margin, margin), QSizeF(size)), radius,
                                {ShadowSpec{solid, {}, blur, spread}});
        painter.end();
        cache.insert(key, picture);
    }
    const qreal before = p.opacity();
    p.setOpacity(before * color.alphaF());
    p.drawPixmap(QPointF(box.center().x() - size.width() / 2.0 - margin + offset.x(),
                         box.center().y() - size.height() / 2.0 - margin + offset.y()),
                 *picture);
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
    if (offset.isNull()) {
        // A glow: the text repeated faintly around itself.
        constexpr int kSteps = 12;
        const qreal reach = std::max(1.0, blur / 4);
        QColor c = shadowColor;
        c.setAlphaF(static_cast<float>(std::min(1.0, shadowColor.alphaF() * 0.35)));
        p.setPen(c);
        for (int ring = 1; ring <= 2; ++ring) {
            for (int i = 0; i < kSteps; ++i) {
                const qreal a = i * 2 * M_PI / kSteps;
                const QPointF d(std::cos(a) * reach * ring, std::sin(a) * reach * ring);
                p.drawText(box.translated(d), Qt::AlignCenter, text);
            }
        }
    } else {
        QColor c = shadowColor;
        p.setPen(c);
        p.drawText(box.translated(offset), Qt::AlignCenter, text);
    }
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

}  // namespace celebration_paint
