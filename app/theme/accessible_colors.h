#pragma once

// WCAG colour arithmetic: relative luminance, contrast ratios, and darkening a colour step by step
// until it reads well on a background.

#include <functional>

#include <QColor>

namespace accessible_colors {

// The WCAG relative luminance of an opaque colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b);
// True when the toolkit would call the colour dark, so text on it should be white.
bool isDark(const QColor& color);
// The colour with its HSL lightness multiplied by `factor`; hue, saturation and alpha kept.
QColor scaleLightness(const QColor& color, double factor);

// White when white text reads at 4.5:1 or better on `background`, else black, which then does:
// one of the two always reaches it on an opaque background.
QColor foregroundOn(const QColor& background);

// `color` itself when `readable` holds for it; else the first of 64 darkening steps (lightness x
// (1 - i/64)) for which it holds; else `color` unchanged. The walk behind the functions below.
QColor darkenUntil(const QColor& color, const std::function<bool(const QColor& candidate)>& readable);

// `color` itself when it reaches 4.5:1 against `against`; else the first of 64 darkening steps
// (lightness x (1 - i/64)) that does; else `color` unchanged.
QColor shiftUntilReadable(const QColor& color, const QColor& against);
// The same walk for ink on a background, with a chosen minimum ratio.
QColor inkOn(const QColor& background, const QColor& ink, double minimumRatio = 4.5);

// `ink` itself when it reaches `minimumRatio` on `background`; else the first step of the walk
// away from the background (darker on a light background, lighter on a dark one) that does; else
// black or white, whichever reads better.
QColor readableOn(const QColor& background, const QColor& ink, double minimumRatio = 4.5);
// `top` painted over the opaque `bottom`, as one opaque colour.
QColor composite(const QColor& top, const QColor& bottom);

}  // namespace accessible_colors
