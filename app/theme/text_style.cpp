/*
 * Lists the text styles by position, so their order must match the fields of TextThemeSpec;
 * spacing and height stay 0.
 */
#include "theme/text_style.h"

namespace theme_text {

TextThemeSpec baseline(const QColor& c) {
    return {style(57, 400, c), style(45, 400, c), style(36, 400, c), style(32, 400, c), style(28, 400, c),
            style(24, 400, c), style(22, 400, c), style(16, 500, c), style(14, 500, c), style(16, 400, c),
            style(14, 400, c), style(12, 400, c), style(14, 500, c), style(12, 500, c), style(11, 500, c)};
}

}  // namespace theme_text
