/*
 * Turns design tokens into values that Qt can paint or read from a style sheet. A GradientSpec
 * holds unit coordinates and becomes either a QLinearGradient stretched over a box or a
 * qlineargradient text, with the same rule for missing stops in both. Shadows are plain lists that
 * paintShadows draws one after the other, with withAlpha supplying the opacities of the built-in
 * ones. deepenedFor relies on accessible_colors to darken a gradient until an ink reads on it.
 */
#include "theme/app_design.h"

#include "theme/accessible_colors.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

// Replaces the alpha the colour had instead of multiplying it: 0.4 on a half-transparent colour
// gives 0.4, not 0.2.
QColor withAlpha(const QColor& color, qreal opacity) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

QString cssRgbColor(const QColor& color) { return color.name(QColor::HexRgb); }

QLinearGradient GradientSpec::toGradient(const QRectF& box) const {
    // In a box with left 10 and width 200, a begin.x of 0.5 lands at 110.
    QLinearGradient g(box.left() + begin.x() * box.width(), box.top() + begin.y() * box.height(),
                      box.left() + end.x() * box.width(), box.top() + end.y() * box.height());
    for (int i = 0; i < colors.size(); ++i) {
        // An index past the end of `stops` takes its place in an even spread: three colours
        // without stops sit at 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by
        // zero.
        const qreal at = i < stops.size() ? stops[i] : (colors.size() == 1 ? 0.0 : qreal(i) / (colors.size() - 1));
        g.setColorAt(at, colors[i]);
    }
    return g;
}

QString GradientSpec::toStyleSheet() const {
    QString out = QStringLiteral("qlineargradient(x1:%1, y1:%2, x2:%3, y2:%4")
                      .arg(begin.x()).arg(begin.y()).arg(end.x()).arg(end.y());
    for (int i = 0; i < colors.size(); ++i) {
        // Keep this in step with toGradient, or one gradient looks different when painted and when
        // styled.
        const qreal at = i < stops.size() ? stops[i] : (colors.size() == 1 ? 0.0 : qreal(i) / (colors.size() - 1));
        out += QStringLiteral(", stop:%1 %2").arg(at).arg(colors[i].name(QColor::HexArgb));
    }
    return out + QLatin1Char(')');
}

namespace {

GradientSpec diagonal(QRgb from, QRgb to) {
    return {QPointF(0, 0), QPointF(1, 1), {QColor::fromRgb(from), QColor::fromRgb(to)}, {}};
}

}  // namespace

GradientSpec AppDesign::pageGradientForTheme(const QString& themeId) {
    if (themeId == QLatin1String("dark")) {
        return {QPointF(0, 0), QPointF(0, 1), {QColor::fromRgb(0x0F172A), QColor::fromRgb(0x1E293B)}, {}};
    }
    // Any id other than "dark" ends up here.
    return {QPointF(0, 0), QPointF(0, 1), {QColor::fromRgb(0xF8FAFC), QColor::fromRgb(0xE2E8F0)}, {0.0, 1.0}};
}

GradientSpec AppDesign::appBarGradientForTheme(const QString& themeStyle) {
    if (themeStyle == QLatin1String("dark")) return diagonal(0x0F172A, 0x1E293B);
    // Deep enough for the header's inks (headerInk) at 4.5:1, on its fills too.
    if (themeStyle == QLatin1String("minimal")) return diagonal(0x1249C3, 0x1B48C7);
    return diagonal(0x245A53, 0x295766);
}

QList<ShadowSpec> AppDesign::subtleShadow() {
    return {{withAlpha(Qt::black, 0.04), QPointF(0, 2), 8, 0}};
}

QList<ShadowSpec> AppDesign::cardShadow() {
    return {{withAlpha(Qt::black, 0.08), QPointF(0, 4), 16, 0}};
}

QList<ShadowSpec> AppDesign::elevatedShadow() {
    return {{withAlpha(Qt::black, 0.12), QPointF(0, 8), 24, 4}};
}

QList<ShadowSpec> AppDesign::glowShadow(const QColor& color) {
    return {{withAlpha(color, 0.4), QPointF(0, 4), 16, 2}};
}

GlassDecoration AppDesign::glassDecoration() {
    return {withAlpha(Qt::white, 0.1), 16, withAlpha(Qt::white, 0.2), 1.5};
}

GradientSpec AppDesign::deepenedFor(const GradientSpec& gradient, const QColor& ink, double minimum,
                                    const QColor& overlay) {
    namespace ac = accessible_colors;
    GradientSpec out = gradient;
    for (QColor& stop : out.colors) {
        // The overlay is blended on the stop first and the ink on that result, so a translucent
        // ink is measured by the colour it really shows. A stop for which no step passes keeps its
        // colour.
        stop = ac::darkenUntil(stop, [&](const QColor& step) {
            const QColor under = ac::composite(overlay, step);
            return ac::contrastRatio(ac::composite(ink, under), under) >= minimum;
        });
    }
    return out;
}

HeaderIconButtonStyle AppDesign::headerIconButtonStyle() {
    return {withAlpha(Qt::white, 0.15), 12, true, true};
}

HeaderInk AppDesign::headerInk() {
    return {Qt::white, withAlpha(Qt::white, 0.9), withAlpha(Qt::white, 0.08), withAlpha(Qt::white, 0.12),
            withAlpha(Qt::white, 0.16)};
}

void AppDesign::paintShadows(QPainter& painter, const QRectF& box, qreal radius, const QList<ShadowSpec>& shadows) {
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const ShadowSpec& s : shadows) {
        // A blur is approximated by layered rings whose opacities add up to the shadow's own.
        const int layers = std::max(1, static_cast<int>(std::ceil(s.blurRadius / 2)));
        const QRectF base = box.translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius);
        for (int i = layers; i >= 1; --i) {
            // A blur of 16 gives 8 layers, reaching from 8 pixels outside the base down to 1.
            const qreal grow = s.blurRadius * i / (2.0 * layers);
            QColor c = s.color;
            // The layers are filled shapes that overlap, so the opacity builds up inwards: for
            // alpha 0.08 and 8 layers the outermost adds 0.0025 and the innermost 0.02.
            c.setAlphaF(static_cast<float>(s.color.alphaF() * 2.0 / layers * (1.0 - qreal(i - 1) / layers)));
            QPainterPath path;
            path.addRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
            painter.setBrush(c);
            painter.drawPath(path);
        }
    }
    painter.restore();
}
