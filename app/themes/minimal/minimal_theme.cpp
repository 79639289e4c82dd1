/*
 * Builds the minimal theme from fixed colours: the scheme first, then fromScheme(), then the
 * components this theme sets itself. Near-black ink marks the main actions, such as the elevated
 * button, the floating button and the focused input border, while blue marks switches, checkboxes,
 * text buttons and the selected rail entry. Dialogs and bottom sheets get no values here and keep
 * what fromScheme() gives them.
 */
#include "themes/minimal/minimal_theme.h"

#include "theme/text_style.h"

using theme_text::style;

ThemeData MinimalTheme::buildTheme(const QColor&) const {
    const QColor white = Qt::white;
    const QColor blue = QColor::fromRgb(0x2563EB);
    const QColor ink = QColor::fromRgb(0x1A1A1A);
    const QColor surface = QColor::fromRgb(0xFAFAFA);
    const QColor line = QColor::fromRgb(0xE5E5E5);
    const QColor muted = QColor::fromRgb(0x565C66);

    // A fixed scheme: it defines no container colours.
    ColorSchemeSpec s;
    s.dark = false;
    s.primary = blue;
    s.onPrimary = white;
    s.secondary = blue;
    s.onSecondary = white;
    s.error = QColor::fromRgb(0xB00020);
    s.onError = white;
    s.surface = surface;
    s.onSurface = ink;
    s.onSurfaceVariant = muted;
    s.outline = line;
    s.outlineVariant = line;
    s.background = white;
    s.onBackground = Qt::black;

    ThemeData t = ThemeData::fromScheme(id(), s);
    t.fontFamily = QStringLiteral("Inter");
    t.scaffoldBackground = white;
    t.primaryColor = blue;
    t.appBar = {white, ink, 0, 20, ink, false, style(16, 600, ink, -0.3)};
    t.card = {surface, 0, 12, 4, line};
    // Minimum height 36 and corner radius 4 are shared with the outlined button; the fill is ink
    // although the scheme's primary is blue.
    t.elevatedButton = {ink, white, Qt::transparent, 0, 0, 16, 10, 36, 4, style(13, 500, white, 0)};
    t.outlinedButton = {Qt::transparent, ink, line, 1, 0, 16, 10, 36, 4, style(13, 500, ink)};
    t.textButton = {Qt::transparent, blue, Qt::transparent, 0, 0, 12, 8, 0, 4, style(13, 500, blue)};
    // The error border has its own red, apart from the scheme's error colour, so a change to one
    // does not reach the other.
    t.input = {white, 12, 10, 4, line, 1, ink, 1.5, QColor::fromRgb(0xDC2626), muted, 13, 500, ink, 14, muted};
    // The selected fill is a literal blue because the scheme holds no container tone to use.
    t.chip = {surface, QColor::fromRgb(0x5C8AF0), 8, 4, line, 4, style(12, 500, ink)};
    t.fab = {ink, white, 0, 8};
    t.switches = {white, QColor::fromRgb(0xF5F5F5), blue, line, Qt::transparent, QColor::fromRgb(0xBDBDBD)};
    t.checkbox = {blue, Qt::transparent, white, 2, 1.5, line};
    t.iconSize = 20;
    t.iconColor = ink;
    t.listTile = {true, ink, ink, 16, 4, 24};
    t.bottomNav = {white, ink, muted, 0, 11, 500};
    t.dividerColor = line;
    t.dividerThickness = 1;
    t.navigationRail.selectedIconColor = blue;
    t.navigationRail.selectedLabelColor = blue;
    // Must precede the styles below, which it would otherwise overwrite.
    t.text = theme_text::baseline(ink);
    t.text.displayLarge = style(32, 700, ink, -1.0, 1.1);
    t.text.displayMedium = style(24, 700, ink, -0.5, 1.2);
    t.text.headlineLarge = style(20, 600, ink, -0.3);
    t.text.headlineMedium = style(18, 600, ink, -0.2);
    t.text.titleLarge = style(16, 600, ink, -0.2);
    t.text.titleMedium = style(14, 600, ink);
    t.text.titleSmall = style(12, 500, muted, 0.5);
    t.text.bodyLarge = style(15, 400, ink, 0, 1.5);
    t.text.bodyMedium = style(14, 400, ink, 0, 1.5);
    t.text.bodySmall = style(12, 400, muted, 0, 1.4);
    t.text.labelLarge = style(13, 500, ink);
    t.text.labelMedium = style(11, 500, muted, 0.5);
    return t;
}
