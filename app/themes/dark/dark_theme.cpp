/*
 * Builds the dark theme from nine fixed colours. They first fill a colour scheme, fromScheme()
 * turns that into a look for the components, and the assignments after it replace what this theme
 * fixes itself. The order matters: fromScheme() creates the whole object, so overrides can only
 * follow it, and whatever is not assigned keeps the scheme's defaults.
 */
#include "themes/dark/dark_theme.h"

#include "theme/app_design.h"
#include "theme/text_style.h"
#include "themes/tonal.h"

using theme_text::style;

ThemeData DarkTheme::buildTheme(const QColor&) const {
    const QColor page = QColor::fromRgb(0x0F172A);
    const QColor surface = QColor::fromRgb(0x1E293B);
    const QColor cyan = QColor::fromRgb(0x06B6D4);
    const QColor text = QColor::fromRgb(0xF8FAFC);
    const QColor muted = QColor::fromRgb(0x94A3B8);
    const QColor hint = QColor::fromRgb(0x8896AB);
    const QColor line = QColor::fromRgb(0x334155);
    const QColor error = QColor::fromRgb(0xEF4444);
    const QColor secondary = QColor::fromRgb(0x0891B2);

    ColorSchemeSpec s;
    s.dark = true;
    s.primary = cyan;
    s.onPrimary = page;
    // A deep fill at lightness 0.28, with ink of the same hue at 0.90 on the next line. Cyan's
    // saturation of about 0.94 is capped at 0.7 in both.
    s.primaryContainer = tonal::container(cyan, true);
    s.onPrimaryContainer = tonal::onContainer(cyan, true);
    s.secondary = secondary;
    s.onSecondary = page;
    s.secondaryContainer = tonal::container(secondary, true);
    s.onSecondaryContainer = tonal::onContainer(secondary, true);
    s.error = error;
    s.onError = page;
    s.errorContainer = tonal::container(error, true);
    s.onErrorContainer = tonal::onContainer(error, true);
    s.surface = surface;
    s.onSurface = text;
    s.onSurfaceVariant = muted;
    s.outline = line;
    s.outlineVariant = line;
    s.background = page;
    s.onBackground = text;

    ThemeData t = ThemeData::fromScheme(id(), s);
    t.fontFamily.clear();
    t.scaffoldBackground = page;
    t.primaryColor = cyan;
    // The braces fill the struct's fields in declaration order, so a new or moved field in
    // theme_data.h shifts the values here. This one reads: page background, light text, no
    // elevation, size 22 icons in cyan, title not centred.
    t.appBar = {page, text, 0, 22, cyan, false, style(18, 600, text, -0.3)};
    t.card = {surface, 0, 12, 10, line};
    t.elevatedButton = {cyan, page, Qt::transparent, 0, 0, 20, 12, 0, 8, style(14, 600, page)};
    t.outlinedButton = {Qt::transparent, cyan, line, 1, 0, 20, 12, 0, 8, style(14, 500, cyan)};
    t.textButton = {Qt::transparent, cyan, Qt::transparent, 0, 0, 12, 8, 0, 8, style(14, 500, cyan)};
    t.input = {surface, 14, 12, 8, line, 1, cyan, 1.5, error, muted, 14, 400, cyan, 16, hint};
    t.chip = {surface, tonal::container(cyan, true), 8, 4, line, 6, style(12, 500, text)};
    t.fab = {cyan, page, 0, 12};
    t.dialog = {surface, 8, 14, withAlpha(line, 0.5), style(20, 600, text), style(15, 400, muted)};
    t.bottomSheet = {surface, 8, 16, withAlpha(line, 0.5)};
    // Six colours in a row, so a swapped pair still compiles: thumb on and off, track on and off,
    // then outline on and off.
    t.switches = {page, hint, cyan, line, Qt::transparent, hint};
    t.checkbox = {cyan, Qt::transparent, page, 3, 1.5, line};
    t.iconSize = 22;
    t.iconColor = cyan;
    t.listTile = {true, cyan, text, 16, 4, 28};
    t.bottomNav = {page, cyan, hint, 0, 11, 600};
    t.dividerColor = line;
    t.dividerThickness = 1;
    t.navigationRail.selectedIconColor = cyan;
    t.navigationRail.selectedLabelColor = cyan;
    // Replaces the whole text theme, so it has to come before the single styles. displaySmall,
    // headlineSmall and labelSmall are not set below and keep the baseline.
    t.text = theme_text::baseline(text);
    t.text.displayLarge = style(32, 700, text, -1.0, 1.1);
    t.text.displayMedium = style(24, 700, text, -0.5, 1.2);
    t.text.headlineLarge = style(22, 600, text, -0.3);
    t.text.headlineMedium = style(20, 600, text, -0.2);
    t.text.titleLarge = style(18, 600, text, -0.2);
    t.text.titleMedium = style(16, 600, text);
    t.text.titleSmall = style(14, 500, muted);
    t.text.bodyLarge = style(16, 400, text, 0, 1.5);
    t.text.bodyMedium = style(14, 400, text, 0, 1.5);
    t.text.bodySmall = style(12, 400, muted, 0, 1.4);
    t.text.labelLarge = style(14, 600, text);
    t.text.labelMedium = style(12, 500, muted);
    return t;
}
