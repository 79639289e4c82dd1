/*
 * Builds the light theme whose accents come from the banner colour while page, text and secondary
 * colours stay fixed. The banner is reduced to one opaque colour, from which separate shades are
 * derived: one for fills that carry text, one for text on the page, one for the focus border on
 * white. The scheme takes the fill shade, fromScheme() turns the scheme into component defaults,
 * and later assignments replace some of them.
 */
#include "themes/default/default_theme.h"

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/text_style.h"
#include "themes/tonal.h"

using theme_text::style;

ThemeData DefaultTheme::buildTheme(const QColor& bannerColor) const {
    namespace ac = accessible_colors;
    // Drops the banner's alpha, so the shades start from an opaque colour. An invalid colour reads
    // as 0, 0, 0 and becomes black.
    const QColor b = QColor(bannerColor.red(), bannerColor.green(), bannerColor.blue());
    const QColor page = QColor::fromRgb(0xFDFBF7);
    const QColor white = Qt::white;
    // Chosen before primary, which is then shifted against it: the raw banner settles the text
    // colour, and the fill adapts to that.
    const QColor onColor = ac::isDark(b) ? white : QColor(Qt::black);
    const QColor primary = ac::shiftUntilReadable(b, onColor);
    const QColor ink = ac::inkOn(page, b);
    const QColor focus = ac::inkOn(white, b, 3.0);
    const QColor text = QColor::fromRgb(0x44403C);
    const QColor outline = QColor::fromRgb(0xE7E5E4);
    const QColor secondary = QColor::fromRgb(0x3D8B83);
    // White reads on the secondary colour only at 4:1; black does better.
    const QColor onSecondary = ac::foregroundOn(secondary);
    // The rail's grey labels sit on the page.
    const QColor railGrey = ac::inkOn(page, QColor::fromRgb(0x757575));
    const QColor railSelected = QColor::fromRgb(0x3A7186);

    ColorSchemeSpec s;
    s.dark = false;
    s.primary = primary;
    s.onPrimary = onColor;
    // Made from the raw banner, not the shifted primary; tone() sets the lightness itself, 0.90
    // for the fill and 0.14 for its ink.
    s.primaryContainer = tonal::container(b, false);
    s.onPrimaryContainer = tonal::onContainer(b, false);
    s.secondary = secondary;
    s.onSecondary = onSecondary;
    s.secondaryContainer = tonal::container(secondary, false);
    s.onSecondaryContainer = tonal::onContainer(secondary, false);
    s.error = QColor::fromRgb(0xBA1A1A);
    s.onError = white;
    s.errorContainer = QColor::fromRgb(0xFFDAD6);
    s.onErrorContainer = QColor::fromRgb(0x410002);
    s.surface = white;
    s.onSurface = text;
    s.onSurfaceVariant = QColor::fromRgb(0x696462);
    s.outline = outline;
    s.outlineVariant = outline;
    s.background = page;
    s.onBackground = text;

    ThemeData t = ThemeData::fromScheme(id(), s);
    t.fontFamily = QStringLiteral("Inter");
    t.scaffoldBackground = page;
    t.primaryColor = primary;
    // The app bar does not follow the banner; its fill is the same fixed colour as railSelected.
    t.appBar = {QColor::fromRgb(0x3A7186), white, 0, 24, white, false, style(20, 800, white, -0.5)};
    // The last value, the indicator, is the secondary colour at alpha 50 of 255, about 20 percent,
    // so the rail shows through it.
    t.navigationRail = {railGrey, 11, 500, railSelected, 12, 600, 24, railGrey, railSelected,
                        QColor(secondary.red(), secondary.green(), secondary.blue(), 50)};
    t.fab = {primary, onColor, 4, 16};
    // A pale banner makes a fine fill but no ink: the selected destination takes the readable shade.
    t.bottomNav.selected = ac::inkOn(white, b);
    t.card = {white, 0, 16, 16, outline};
    t.textButton.foreground = ink;
    t.outlinedButton.foreground = ink;
    t.elevatedButton = {primary, onColor, Qt::transparent, 0, 2, 24, 14, 0, 12, style(14, 600, onColor, 0.3)};
    t.input = {white, 16, 12, 12, outline, 1, focus, 2, s.error, text, 14, 400, ink, 16, s.onSurfaceVariant};
    t.input.labelWeight = 400;
    t.switches = {onColor, QColor::fromRgb(0xF5F5F5), primary, QColor::fromRgb(0xE0E0E0), Qt::transparent,
                  QColor::fromRgb(0xBDBDBD)};
    // Resets all text styles, so the single styles must follow it.
    t.text = theme_text::baseline(text);
    t.text.titleLarge = style(22, 800, text, -0.5);
    t.text.titleMedium = style(16, 700, text);
    t.text.bodyLarge = style(16, 400, text, 0, 1.5);
    t.text.bodyMedium = style(14, 400, text, 0, 1.5);
    t.text.bodySmall = style(13, 500, QColor::fromRgb(0x696462), 0, 1.4);
    t.text.labelLarge = style(14, 600, text, 0.3);
    t.iconColor = text;
    return t;
}
