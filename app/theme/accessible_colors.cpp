/*
 * Measures the contrast between two colours and moves a colour's lightness until it can be read
 * against another. The measure runs from linearChannel through relativeLuminance to contrastRatio,
 * and the walks test each candidate with it or with a caller's own condition. Alpha plays no part
 * in the measure, so readableOn flattens its ink with composite first.
 */
#include "theme/accessible_colors.h"

#include <algorithm>
#include <cmath>

namespace accessible_colors {
namespace {

// Undoes the sRGB curve: a channel of 10 (0.0392) falls on the straight part, 11 (0.0431) on the
// power part.
double linearChannel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor darkenToRatio(const QColor& color, const QColor& against, double minimumRatio) {
    return darkenUntil(color, [&](const QColor& c) { return contrastRatio(c, against) >= minimumRatio; });
}

// Each step covers 1/64 of the way to white: from lightness 0.5, step 32 gives 0.75. If even white
// falls short, the colour comes back unchanged, so the caller must check the result.
QColor lightenUntil(const QColor& color, const QColor& against, double minimumRatio) {
    const QColor hsl = color.toHsl();
    const float hue = std::max(0.0f, hsl.hslHueF());
    for (int i = 1; i <= 64; ++i) {
        const float lightness = static_cast<float>(hsl.lightnessF() + (1.0 - hsl.lightnessF()) * i / 64.0);
        const QColor out = QColor::fromHslF(hue, hsl.hslSaturationF(), lightness).toRgb();
        const QColor step(out.red(), out.green(), out.blue());
        if (contrastRatio(step, against) >= minimumRatio) return step;
    }
    return color;
}

}  // namespace

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linearChannel(rgb.red()) + 0.7152 * linearChannel(rgb.green()) +
           0.0722 * linearChannel(rgb.blue());
}

// Symmetric in its arguments, from 1 for equal luminance to 21 for black on white (1.05 / 0.05).
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QColor& color) {
    const double l = relativeLuminance(color);
    // Holds up to a luminance of about 0.337, as the square root of 0.15 is about 0.387.
    return (l + 0.05) * (l + 0.05) <= 0.15;
}

QColor scaleLightness(const QColor& color, double factor) {
    const QColor hsl = color.toHsl();
    // Qt reports the hue of a grey as -1; a grey stays grey at any hue.
    const float hue = std::max(0.0f, hsl.hslHueF());
    const float lightness = std::clamp(static_cast<float>(hsl.lightnessF() * factor), 0.0f, 1.0f);
    QColor out = QColor::fromHslF(hue, hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
    // Round to whole 8-bit channels, as every colour of the design is one.
    return QColor(out.red(), out.green(), out.blue(), out.alpha());
}

QColor foregroundOn(const QColor& background) {
    const QColor white = Qt::white;
    // White fails only above a luminance of about 0.183, where black already reaches about 4.67,
    // so one of the two meets 4.5.
    return contrastRatio(white, background) >= 4.5 ? white : QColor(Qt::black);
}

QColor darkenUntil(const QColor& color, const std::function<bool(const QColor& candidate)>& readable) {
    if (readable(color)) return color;
    // Every step scales the original, so rounding does not build up; step 64 is black. If that
    // fails too, the original is returned.
    for (int i = 1; i <= 64; ++i) {
        const QColor step = scaleLightness(color, 1.0 - i / 64.0);
        if (readable(step)) return step;
    }
    return color;
}

QColor shiftUntilReadable(const QColor& color, const QColor& against) {
    return darkenToRatio(color, against, 4.5);
}

// Only darkens, so on a dark background the ink can come back as it was; readableOn walks either
// way.
QColor inkOn(const QColor& background, const QColor& ink, double minimumRatio) {
    return darkenToRatio(ink, background, minimumRatio);
}

QColor readableOn(const QColor& background, const QColor& ink, double minimumRatio) {
    const QColor opaque = composite(ink, background);
    if (contrastRatio(opaque, background) >= minimumRatio) return opaque;
    const bool darkBackground = contrastRatio(background, Qt::white) > contrastRatio(background, Qt::black);
    const QColor walked = darkBackground ? lightenUntil(opaque, background, minimumRatio)
                                         : darkenToRatio(opaque, background, minimumRatio);
    // A failed walk returns its starting colour, hence this second test. The fallback is whichever
    // of white and black contrasts more, and may still miss a high minimum.
    if (contrastRatio(walked, background) >= minimumRatio) return walked;
    return darkBackground ? QColor(Qt::white) : QColor(Qt::black);
}

QColor composite(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const double a = t.alphaF();
    auto mix = [a](int over, int under) { return qRound(over * a + under * (1.0 - a)); };
    return QColor(mix(t.red(), b.red()), mix(t.green(), b.green()), mix(t.blue(), b.blue()));
}

}  // namespace accessible_colors
