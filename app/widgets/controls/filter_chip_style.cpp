/*
 * Builds a chip's style sheet from three theme colours chosen by the selected flag.
 */
#include "widgets/controls/filter_chip_style.h"

#include "theme/app_design.h"
#include "theme/theme_data.h"

namespace filter_chip {

QString styleSheet(const ThemeData& theme, bool selected) {
    const QColor ink = selected ? theme.colors.primary : theme.colors.onSurface;
    const QColor fill = selected ? withAlpha(theme.colors.primary, 0.12) : theme.colors.surface;
    const QColor edge = selected ? theme.colors.primary : theme.colors.outlineVariant;
    // %1 stands in two places, so the focus border takes the text colour. The three-argument arg
    // fills all places in one pass, so a colour's own text is not searched for markers.
    return QStringLiteral("QToolButton, QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 16px;"
                          " padding: 4px 10px; font-weight: 600; }"
                          " QToolButton:focus, QPushButton:focus { border: 2px solid %1; }")
        .arg(cssColor(ink), cssColor(fill), cssColor(edge));
}

}  // namespace filter_chip
