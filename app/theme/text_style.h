#pragma once

// Shorthand for the text style tables of the themes.

#include "theme/theme_data.h"

namespace theme_text {

inline TextStyleSpec style(qreal size, int weight, const QColor& color, qreal letterSpacing = 0, qreal height = 0) {
    return TextStyleSpec{size, weight, letterSpacing, height, color};
}

// Every style of a text theme at the toolkit's sizes, in one colour.
TextThemeSpec baseline(const QColor& color);

}  // namespace theme_text
