#pragma once

// The complete look of one theme: colour scheme, text styles and the look of the common
// components. The application turns it into a palette and a generated style sheet
// (applyThemeData); custom-painted widgets read the values themselves through current().

#include <optional>

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;
class QFont;

struct TextStyleSpec {
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    qreal height = 0;  // line height as a multiple of the size; 0: the font's own
    QColor color;

    // A font of the family at this size (pixels), weight and letter spacing.
    QFont font(const QString& family) const;
    // font-size/font-weight/color declarations for a style sheet.
    QString css() const;
};

struct TextThemeSpec {
    TextStyleSpec displayLarge, displayMedium, displaySmall;
    TextStyleSpec headlineLarge, headlineMedium, headlineSmall;
    TextStyleSpec titleLarge, titleMedium, titleSmall;
    TextStyleSpec bodyLarge, bodyMedium, bodySmall;
    TextStyleSpec labelLarge, labelMedium, labelSmall;
};

// Container colours are absent when the scheme defines none; users then fall back to the base
// colour (primary container → primary and so on).
struct ColorSchemeSpec {
    bool dark = false;
    QColor primary, onPrimary;
    std::optional<QColor> primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary;
    std::optional<QColor> secondaryContainer, onSecondaryContainer;
    QColor error, onError;
    std::optional<QColor> errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor outline, outlineVariant;
    QColor background, onBackground;
};

struct AppBarSpec {
    QColor background, foreground;
    qreal elevation = 0;
    int iconSize = 24;
    QColor iconColor;
    bool centerTitle = false;
    TextStyleSpec title;
};

struct ButtonSpec {
    QColor background;  // transparent for outlined and text buttons
    QColor foreground;
    QColor borderColor;  // transparent: no border
    qreal borderWidth = 0;
    qreal elevation = 0;
    int paddingH = 16, paddingV = 10;
    int minHeight = 0;
    int radius = 8;
    TextStyleSpec text;
};

struct InputSpec {
    QColor fill;
    int paddingH = 16, paddingV = 12;
    int radius = 8;
    QColor border;
    qreal borderWidth = 1;
    QColor focusedBorder;
    qreal focusedBorderWidth = 2;
    QColor errorBorder;
    QColor label;
    qreal labelSize = 14;
    int labelWeight = 400;
    QColor floatingLabel;
    qreal floatingLabelSize = 16;
    QColor hint;
};

struct CardSpec {
    QColor color;
    qreal elevation = 0;
    int bottomMargin = 16;
    int radius = 12;
    QColor border;
};

struct SwitchSpec {
    QColor thumbOn, thumbOff, trackOn, trackOff, trackOutlineOn, trackOutlineOff;
};

struct CheckboxSpec {
    QColor fillChecked;
    QColor fillUnchecked;
    QColor checkColor;
    int radius = 2;
    qreal borderWidth = 2;
    QColor border;
};

struct ChipSpec {
    QColor background;
    QColor selected;
    int paddingH = 8, paddingV = 4;
    QColor border;
    int radius = 8;
    TextStyleSpec label;
};

struct FabSpec {
    QColor background, foreground;
    qreal elevation = 6;
    int radius = 16;
};

struct DialogSpec {
    QColor background;
    qreal elevation = 6;
    int radius = 16;
    QColor border;  // transparent: none
    TextStyleSpec title, content;
};

struct BottomSheetSpec {
    QColor background;
    qreal elevation = 1;
    int topRadius = 20;
    QColor border;
};

struct NavigationRailSpec {
    QColor labelColor;
    qreal labelSize = 12;
    int labelWeight = 500;
    QColor selectedLabelColor;
    qreal selectedLabelSize = 12;
    int selectedLabelWeight = 600;
    int iconSize = 24;
    QColor iconColor, selectedIconColor;
    QColor indicatorColor;
};

struct BottomNavSpec {
    QColor background, selected, unselected;
    qreal elevation = 8;
    qreal labelSize = 11;
    int selectedWeight = 500;
};

struct ListTileSpec {
    bool dense = false;
    QColor iconColor, textColor;
    int paddingH = 16, paddingV = 4;
    int minLeadingWidth = 40;
};

struct ThemeData {
    QString themeId;
    bool useMaterial3 = true;
    QString fontFamily;  // empty: the platform's
    QColor scaffoldBackground;
    QColor primaryColor;
    ColorSchemeSpec colors;
    TextThemeSpec text;
    AppBarSpec appBar;
    NavigationRailSpec navigationRail;
    BottomNavSpec bottomNav;
    FabSpec fab;
    CardSpec card;
    ButtonSpec elevatedButton, outlinedButton, textButton;
    InputSpec input;
    SwitchSpec switches;
    CheckboxSpec checkbox;
    ChipSpec chip;
    DialogSpec dialog;
    BottomSheetSpec bottomSheet;
    int iconSize = 24;
    QColor iconColor;
    ListTileSpec listTile;
    QColor dividerColor;
    int dividerThickness = 1;

    // Every component at the toolkit defaults of a scheme; themes then set what they fix.
    static ThemeData fromScheme(const QString& id, const ColorSchemeSpec& scheme);

    QPalette palette() const;
    QString styleSheet() const;
    // The base application font (14 px body text in the theme's family).
    QFont baseFont() const;

    // The theme last applied to the application (the default theme before any).
    static const ThemeData& current();
};

// Makes the theme the application's: Fusion style, palette, font, style sheet and current().
void applyThemeData(QApplication& app, const ThemeData& theme);
// The font family to ask for: the theme's when installed, else the platform's default.
QString resolvedFontFamily(const QString& wanted);
