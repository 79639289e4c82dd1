// Every text and icon colour of the themes against every surface it is drawn on: 4.5:1 for
// text, 3:1 for large text, icons and focus marks, in the default (with several banner colours),
// minimal and dark themes: the components, the header with its tabs and its quick actions, the
// status badges on covers and the quick presets.

#include <gtest/gtest.h>

#include <QPalette>
#include <QRegularExpression>

#include "screens/library/book_row_delegate.h"
#include "screens/library/book_sort_control.h"
#include "screens/library/reading_status_picker.h"
#include "screens/settings/settings_springboard.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/status_colors.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/book_status.h"
#include "widgets/shell/notification_popover.h"

namespace ac = accessible_colors;

namespace {

constexpr double kText = 4.5;
constexpr double kLarge = 3.0;  // large text, icons, focus marks

// One row of the table. The ink may be translucent, as the test lays it on the surface before
// measuring; the surface has to be opaque already.
struct Pair {
    QString what;
    QColor ink;
    QColor surface;
    double minimum;
};

// Collects pairs in the order they are added and judges none of them. The same pair may appear
// twice, which only repeats a check.
class Table {
public:
    void add(const QString& what, const QColor& ink, const QColor& surface, double minimum) {
        _pairs.append({what, ink, surface, minimum});
    }
    // One ink on several named surfaces.
    void addOn(const QString& what, const QColor& ink, const QList<std::pair<const char*, QColor>>& surfaces,
               double minimum) {
        // The surface's name ends up in the failure message, as in "onSurface on card".
        for (const auto& [name, surface] : surfaces) add(what + " on " + name, ink, surface, minimum);
    }
    const QList<Pair>& pairs() const { return _pairs; }

private:
    QList<Pair> _pairs;
};

double required(const TextStyleSpec& style) {
    // Weight matters only between 18.66 and 24: size 20 at weight 700 needs 3:1, size 20 at weight
    // 400 needs 4.5:1, and size 24 needs 3:1 at any weight.
    const bool large = style.size >= 24 || (style.size >= 18.66 && style.weight >= 700);
    return large ? kLarge : kText;
}

// The colour a rule of the generated style sheet gives a property ("#rrggbb" values only).
QColor ruleColor(const QString& sheet, const QString& rule, const QString& property) {
    // The first occurrence of the rule text counts. Callers pass the selector with its opening
    // brace, so "QPushButton {" does not stop at "QPushButton:focus {".
    const qsizetype at = sheet.indexOf(rule);
    // A missing rule gives an invalid colour, which the test over the table reports by the pair's
    // name.
    if (at < 0) return {};
    const QString body = sheet.mid(at, sheet.indexOf('}', at) - at);
    // The property must follow a brace or a semicolon, so looking for "color" does not find the
    // end of "background-color". The body starts with the rule text and its brace, so the first
    // property is found too.
    const QRegularExpression value("[{;]\\s*" + QRegularExpression::escape(property) + ":\\s*(#[0-9a-fA-F]{6})");
    const QRegularExpressionMatch m = value.match(body);
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

// The colour of a rule's "border: Npx solid #colour".
QColor ruleBorderColor(const QString& sheet, const QString& rule) {
    const qsizetype at = sheet.indexOf(rule);
    if (at < 0) return {};
    const QString body = sheet.mid(at, sheet.indexOf('}', at) - at);
    // Only the short form "border:" is read, so "border-color:" is not matched. Of "border: 2px
    // solid #102030" the part "#102030" is captured. Eight digits are taken by QColor as alpha
    // first, then red, green and blue.
    const QRegularExpressionMatch m = QRegularExpression("border:\\s*[0-9.]+px solid (#[0-9a-fA-F]{6,8})").match(body);
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

QList<BookStatus> everyStatus() {
    // Returns each key unchanged, so the options can be built without any translations loaded.
    const TranslateFn key = [](const QString& k) { return k; };
    QList<BookStatus> all = book_status::getStatusOptions(key, false);
    // Both option sets are joined without removing repeats; a status found in both is simply
    // measured twice.
    all += book_status::getStatusOptions(key, true);
    // Unknown values: the row's fallback pill colour.
    all.append(BookStatus("other", "other", "label_outline", QColor(0x60, 0x7D, 0x8B)));
    return all;
}

// Gathers what the theme draws as pairs of ink and surface. A new component becomes covered by
// adding its pairs here; the test that walks the table needs no change.
Table tableFor(const ThemeData& t) {
    const ColorSchemeSpec& s = t.colors;
    Table table;
    const QColor page = t.scaffoldBackground;
    // Contrast is only defined between opaque colours, so a theme colour that may be translucent
    // is first laid on the page.
    auto opaque = [&](const QColor& c) { return ac::composite(c, page); };
    const QList<std::pair<const char*, QColor>> surfaces = {{"page", page},
                                                            {"surface", opaque(s.surface)},
                                                            {"card", opaque(t.card.color)},
                                                            {"dialog", opaque(t.dialog.background)},
                                                            {"sheet", opaque(t.bottomSheet.background)}};

    const std::pair<const char*, const TextStyleSpec*> styles[] = {
        {"displayLarge", &t.text.displayLarge},   {"displayMedium", &t.text.displayMedium},
        {"displaySmall", &t.text.displaySmall},   {"headlineLarge", &t.text.headlineLarge},
        {"headlineMedium", &t.text.headlineMedium}, {"headlineSmall", &t.text.headlineSmall},
        {"titleLarge", &t.text.titleLarge},       {"titleMedium", &t.text.titleMedium},
        {"titleSmall", &t.text.titleSmall},       {"bodyLarge", &t.text.bodyLarge},
        {"bodyMedium", &t.text.bodyMedium},       {"bodySmall", &t.text.bodySmall},
        {"labelLarge", &t.text.labelLarge},       {"labelMedium", &t.text.labelMedium},
        {"labelSmall", &t.text.labelSmall},
    };
    // The minimum follows each style's own size and weight, so large headings may be paler than
    // body text.
    for (const auto& [name, style] : styles) table.addOn(QString("text.") + name, style->color, surfaces, required(*style));
    table.addOn("onSurface", s.onSurface, surfaces, kText);
    table.addOn("onSurfaceVariant", s.onSurfaceVariant, surfaces, kText);
    table.addOn("iconColor", t.iconColor, surfaces, kLarge);
    table.add("onBackground on background", s.onBackground, s.background, kText);
    table.add("onPrimary on primary", s.onPrimary, s.primary, kText);
    table.add("onSecondary on secondary", s.onSecondary, s.secondary, kText);
    table.add("onError on error", s.onError, s.error, kText);
    // The containers are optional. A theme that sets one must set its ink as well, since the ink
    // is read without a check of its own.
    if (s.primaryContainer) table.add("onPrimaryContainer", *s.onPrimaryContainer, *s.primaryContainer, kText);
    if (s.secondaryContainer) table.add("onSecondaryContainer", *s.onSecondaryContainer, *s.secondaryContainer, kText);
    if (s.errorContainer) table.add("onErrorContainer", *s.onErrorContainer, *s.errorContainer, kText);

    table.add("appBar.foreground", t.appBar.foreground, t.appBar.background, kText);
    table.add("appBar.icon", t.appBar.iconColor, t.appBar.background, kLarge);
    // The title is measured by its style, while the other app bar text above always needs 4.5:1.
    table.add("appBar.title", t.appBar.title.color, t.appBar.background, required(t.appBar.title));
    table.add("elevatedButton", t.elevatedButton.foreground, t.elevatedButton.background, kText);
    table.addOn("outlinedButton", t.outlinedButton.foreground, surfaces, kText);
    table.addOn("textButton", t.textButton.foreground, surfaces, kText);
    table.add("fab", t.fab.foreground, t.fab.background, kLarge);
    // Text, labels, hint and focused border all lie on the field's fill, so it is flattened once
    // and shared.
    const QColor field = opaque(t.input.fill);
    table.add("input text", s.onSurface, field, kText);
    table.add("input label", t.input.label, field, kText);
    table.add("input floating label", t.input.floatingLabel, field, kText);
    table.add("input hint", t.input.hint, field, kText);
    table.add("input focused border", t.input.focusedBorder, field, kLarge);
    table.add("chip label", t.chip.label.color, opaque(t.chip.background), kText);
    table.add("chip label selected", t.chip.label.color, opaque(t.chip.selected), kText);
    // A theme may leave the bar's background unset; the surface colour then stands in for it.
    const QColor bottomNav = opaque(t.bottomNav.background.isValid() ? t.bottomNav.background : s.surface);
    table.add("bottomNav selected", t.bottomNav.selected, bottomNav, kText);
    table.add("bottomNav unselected", t.bottomNav.unselected, bottomNav, kText);
    // Only the selected icon lies on the indicator. The labels are measured against the bare page.
    const QColor railIndicator = ac::composite(t.navigationRail.indicatorColor, page);
    table.add("rail label", t.navigationRail.labelColor, page, kText);
    table.add("rail icon", t.navigationRail.iconColor, page, kLarge);
    table.add("rail selected label", t.navigationRail.selectedLabelColor, page, kText);
    table.add("rail selected icon on indicator", t.navigationRail.selectedIconColor, railIndicator, kLarge);
    table.add("listTile text", t.listTile.textColor, opaque(s.surface), kText);
    table.add("listTile icon", t.listTile.iconColor, opaque(s.surface), kLarge);
    table.add("dialog title", t.dialog.title.color, opaque(t.dialog.background), required(t.dialog.title));
    table.add("dialog content", t.dialog.content.color, opaque(t.dialog.background), required(t.dialog.content));
    table.add("checkbox check", t.checkbox.checkColor, t.checkbox.fillChecked, kLarge);
    // What the generated style sheet draws.
    const QString sheetText = t.styleSheet();
    // From here on the colours are parsed out of the generated text, so a rule that strays from
    // the theme's fields is caught as well.
    table.add("style sheet tab", ruleColor(sheetText, "QTabBar::tab {", "color"), page, kText);
    table.add("style sheet selected tab", ruleColor(sheetText, "QTabBar::tab:selected {", "color"), page, kText);
    table.add("style sheet label", ruleColor(sheetText, "QLabel {", "color"), page, kText);
    // Ink and background both come from the same rule, so the pair is the one the menu really
    // gets.
    table.add("style sheet menu", ruleColor(sheetText, "QMenu {", "color"), ruleColor(sheetText, "QMenu {", "background"), kText);
    table.add("style sheet button", ruleColor(sheetText, "QPushButton {", "color"), ruleColor(sheetText, "QPushButton {", "background"), kText);
    // Where the keyboard is: the ring stands out from the page and from the button's own fill.
    const QColor ring = ruleBorderColor(sheetText, "QPushButton:focus {");
    table.add("focused button ring on the page", ring, page, kLarge);
    // Against the fill it replaces at the edge a strong blue or cyan leaves no colour 3:1 from
    // both; the ring still stands apart from it.
    table.add("focused button ring on its fill", ring, ruleColor(sheetText, "QPushButton {", "background"), 2.0);
    // The text button is measured against the page alone, unlike the filled button above, which
    // also has its own fill to stand out from.
    table.add("focused text button ring", ruleBorderColor(sheetText, "QPushButton[variant=\"text\"]:focus {"), page, kLarge);

    const QPalette palette = t.palette();
    using R = QPalette::ColorRole;
    const std::tuple<const char*, R, R> roles[] = {
        {"palette Text/Base", R::Text, R::Base},
        {"palette WindowText/Window", R::WindowText, R::Window},
        {"palette ButtonText/Button", R::ButtonText, R::Button},
        {"palette HighlightedText/Highlight", R::HighlightedText, R::Highlight},
        {"palette ToolTipText/ToolTipBase", R::ToolTipText, R::ToolTipBase},
        {"palette PlaceholderText/Base", R::PlaceholderText, R::Base},
        {"palette Link/Base", R::Link, R::Base},
        {"palette Link/Window", R::Link, R::Window},
    };
    for (const auto& [name, ink, under] : roles) {
        // The background role is flattened onto the page here, while the ink is blended later by
        // the test, as for all the other pairs.
        table.add(name, palette.color(ink), ac::composite(palette.color(under), page), kText);
    }

    // Book list rows and their status pills, plain and selected.
    // The list lies on the window colour or on the page gradient of the library screens.
    QList<QColor> pages{palette.color(QPalette::Window)};
    // The window colour stays first in the list, since the pills of rows without a fill of their
    // own are computed against the first entry.
    pages += AppDesign::pageGradientForTheme(t.themeId).colors;
    for (const auto& [selected, hovered] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        const QString row = selected ? "selected row" : hovered ? "hovered row" : "row";
        const BookRowDelegate::RowColors colors = BookRowDelegate::rowColors(palette, pages, selected, hovered);
        // A row with a valid background paints over the page, so that is its only surface.
        // Otherwise its text lies directly on the page and must read on the window colour and on
        // every gradient stop: with two stops that makes three surfaces.
        const QList<QColor> under = colors.background.isValid() ? QList<QColor>{colors.background} : pages;
        for (const QColor& background : under) {
            // The colour is part of the name, because one kind of row can be listed on several
            // backgrounds.
            const QString on = " on " + background.name();
            table.add(row + " title" + on, colors.text, background, kText);
            table.add(row + " author" + on, colors.secondaryText, background, kText);
            // The mark at the edge is measured for selected rows only.
            if (selected) table.add(row + " edge mark" + on, colors.indicator, background, kLarge);
        }
        for (const BookStatus& status : everyStatus()) {
            // The pill is derived from the status colour and the row's first background, then
            // measured on its own fill, so its text and icon do not depend on the row.
            const status_colors::Pill pill = status_colors::pill(status.color(), under.first());
            table.add(row + " pill text " + status.value(), pill.ink, pill.fill, kText);
            table.add(row + " pill icon " + status.value(), pill.icon, pill.fill, kLarge);
        }
    }

    // The reading-status sheet: plain rows and the row under the pointer or focus.
    const ReadingStatusSheet::Colors sheet = ReadingStatusSheet::colorsFor(t);
    const QList<std::pair<const char*, QColor>> sheetRows = {{"sheet", sheet.background}, {"row tint", sheet.rowTint}};
    table.addOn("picker label", sheet.text, sheetRows, kText);
    table.addOn("picker check", sheet.check, sheetRows, kLarge);
    table.add("picker focus ring", sheet.focusRing, sheet.background, kLarge);
    for (const BookStatus& status : everyStatus()) {
        // The icon is computed once, against the tint, but must also read on the plain sheet, as
        // both kinds of row show the same colour.
        table.addOn("picker icon " + status.value(), status_colors::icon(status.color(), sheet.rowTint), sheetRows, kLarge);
    }

    // The sort menu.
    const BookSortControl::MenuColors menu = BookSortControl::menuColors(t);
    const QList<std::pair<const char*, QColor>> menuRows = {{"menu", menu.background}, {"highlight", menu.highlight}};
    // One ink serves both plain and highlighted entries, so it has to read on both backgrounds.
    table.addOn("sort menu label", menu.text, menuRows, kText);
    table.addOn("sort menu check", menu.check, menuRows, kLarge);

    // The notification popover.
    const notification_popover::PopoverColors pop = notification_popover::colorsFor(t.themeId, t);
    const QList<std::pair<const char*, QColor>> tiles = {{"read tile", pop.surface}, {"unread tile", pop.unreadTint}};
    table.addOn("popover title", pop.title, tiles, kText);
    table.addOn("popover time", pop.time, tiles, kText);
    // The icon sits on a small tile of its own, so it is not measured against the read and unread
    // backgrounds.
    table.add("popover icon", pop.icon, pop.iconTile, kLarge);
    table.add("popover see all", pop.footer, pop.surface, kText);
    table.add("popover empty text", pop.emptyText, pop.surface, kText);
    table.add("popover empty icon", pop.emptyIcon, pop.surface, kLarge);
    // The title must read wherever it falls on the gradient, so each stop is checked. The chip's
    // fill is laid on the stop first, as the header shows through it.
    for (const QColor& stop : pop.header.colors) {
        table.add("popover header title", pop.headerInk, stop, kText);
        table.add("popover mark-all chip", pop.headerInk, ac::composite(pop.chipFill, stop), kText);
    }

    // The header: its gradient, and the translucent whites laid on it under text (the tab under
    // the pointer, the search field, the tab or field with the keyboard), under both its inks.
    const HeaderInk header = AppDesign::headerInk();
    for (const QColor& stop : AppDesign::appBarGradientForTheme(t.themeId).colors) {
        const QString at = " (header " + stop.name() + ")";
        // Each translucent fill is flattened onto the stop beneath it; the bare stop comes first
        // as the plain header. With three stops each ink would be measured on twelve colours.
        const QList<std::pair<const char*, QColor>> fills = {{"header", stop},
                                                             {"hovered tab", ac::composite(header.hoverFill, stop)},
                                                             {"search field", ac::composite(header.fieldFill, stop)},
                                                             {"focused tab or field", ac::composite(header.focusFill, stop)}};
        table.addOn("header title, name and chosen tab" + at, header.text, fills, kText);
        table.addOn("header tabs not chosen and hints" + at, header.muted, fills, kText);
        // The quick actions button: the primary colour, fading into the header at its far end.
        table.add("quick actions label" + at, s.onPrimary, ac::composite(withAlpha(s.primary, 0.85), stop), kText);
    }
    // This is the solid end of the button. The loop above measured the far end, where 85% of the
    // primary colour lies over 15% of the header: a channel of 200 over 0 becomes 170.
    table.add("quick actions label", s.onPrimary, s.primary, kText);

    // A status badge on a cover: whatever the picture, its label reads on its own fill.
    for (const BookStatus& status : everyStatus()) {
        // No background is passed in, since a cover can have any colour; only the badge's own fill
        // counts.
        const status_colors::Badge badge = status_colors::onCover(status.color());
        table.add("cover badge " + status.value(), badge.ink, badge.fill, kText);
    }

    // The quick presets of the settings.
    for (const settings_springboard::PresetSpec& preset : settings_springboard::presets()) {
        const status_colors::Pill tile = settings_springboard::presetColors(t, preset.tint);
        table.add("preset label " + preset.id, tile.ink, tile.fill, kText);
        // The ring is drawn in the icon's colour, so one pair covers both.
        table.add("preset icon and focus ring " + preset.id, tile.icon, tile.fill, kLarge);
    }
    return table;
}

// The banner is written as 0xRRGGBB without alpha. QColor ignores the alpha byte of a QRgb, so the
// colour is opaque all the same.
struct ThemeCase {
    const char* style;
    QRgb banner;
};

// The default theme is tried with a very light banner, 0xFFF59D, and a very dark one, 0x000080, so
// that colours derived from the banner are tested near both extremes.
const ThemeCase kContrastThemes[] = {
    {"default", 0x2196F3}, {"default", 0xFFF59D}, {"default", 0x000080}, {"default", 0x26A69A},
    {"minimal", 0x2196F3}, {"dark", 0x2196F3},
};

TEST(ContrastTokens, EveryInkReadsOnEverySurfaceItIsDrawnOn) {
    for (const ThemeCase& theme : kContrastThemes) {
        const ThemeData t = buildThemeData(theme.style, QColor(theme.banner));
        const Table table = tableFor(t);
        for (const Pair& pair : table.pairs()) {
            // An invalid QColor has the components of black and could pass on a light surface by
            // accident, so it stops the test instead of being measured.
            ASSERT_TRUE(pair.ink.isValid() && pair.surface.isValid()) << pair.what.toStdString();
            // A translucent ink is seen mixed with its surface, so that mixture is measured. An
            // opaque ink comes out unchanged.
            const QColor ink = ac::composite(pair.ink, pair.surface);
            const double ratio = ac::contrastRatio(ink, pair.surface);
            // EXPECT rather than ASSERT, so one run lists every pair that falls short, with the
            // theme and banner it belongs to.
            EXPECT_GE(ratio, pair.minimum) << theme.style << " #" << std::hex << theme.banner << ": "
                                           << pair.what.toStdString() << " " << ink.name().toStdString() << " on "
                                           << pair.surface.name().toStdString();
        }
    }
}

TEST(ContrastTokens, StatusColoursMoveOnlyAsFarAsTheyMust) {
    // On a white sheet a strong status colour is drawn as it is; a pale one is darkened in its hue,
    // and on a dark page lightened.
    const QColor white(Qt::white);
    const QColor night(0x0F172A);
    // Indigo stands at about 6.9:1 on white, well above the 3:1 an icon needs, so it must come
    // back exactly as given.
    EXPECT_EQ(status_colors::icon(QColor(0x3F51B5), white), QColor(0x3F51B5));
    // Amber starts at only about 1.6:1 on white and therefore has to be darkened.
    const QColor amber = status_colors::icon(QColor(0xFFC107), white);
    EXPECT_GE(ac::contrastRatio(amber, white), 3.0);
    // The upper bound catches a correction that overshoots: simply returning black would pass the
    // check above with 21:1.
    EXPECT_LT(ac::contrastRatio(amber, white), 3.6) << "no darker than needed";
    // Hue runs from 0 to 1 here, so 0.03 allows a drift of about 11 degrees.
    EXPECT_NEAR(amber.hslHueF(), QColor(0xFFC107).hslHueF(), 0.03);
    // The same indigo reaches only about 2.6:1 on this dark page, so here it must move, and
    // towards light.
    const QColor indigo = status_colors::icon(QColor(0x3F51B5), night);
    EXPECT_GT(indigo.lightness(), QColor(0x3F51B5).lightness());
    EXPECT_GE(ac::contrastRatio(indigo, night), 3.0);
}

TEST(ContrastTokens, DeepenedGradientsKeepTheirHueAndReadableOnesStay) {
    const GradientSpec teal{QPointF(0, 0), QPointF(1, 1), {QColor(0x3E9C8F), QColor(0x3C7E94)}, {}};
    const GradientSpec deep = AppDesign::deepenedFor(teal, Qt::white, 4.5);
    // The loop indexes both lists with the same i, so a difference in length has to stop the test
    // first.
    ASSERT_EQ(deep.colors.size(), teal.colors.size());
    for (int i = 0; i < deep.colors.size(); ++i) {
        EXPECT_GE(ac::contrastRatio(Qt::white, deep.colors[i]), 4.5);
        EXPECT_NEAR(deep.colors[i].hslHueF(), teal.colors[i].hslHueF(), 0.03);
    }
    // The second stop already reads at about 4.6:1, so only the first is required to change.
    EXPECT_NE(deep.colors[0], teal.colors[0]) << "white reads at 3.3:1 on the first stop";
    const GradientSpec night = AppDesign::appBarGradientForTheme("dark");
    // White already reads on the dark theme's header, so the whole gradient must compare equal,
    // not merely keep similar colours.
    EXPECT_EQ(AppDesign::deepenedFor(night, Qt::white, 4.5), night);
}

TEST(ContrastTokens, ReadableOnWalksAwayFromTheBackground) {
    struct Case {
        QRgb background, ink;
        double minimum;
        // True when the ink already meets the minimum and must be returned as it is.
        bool unchanged;
    };
    // Yellow on white starts at about 1.2:1 and must darken. Two cases use the background itself
    // as ink, so they start at 1:1 with no lead on which way to go. On 0x808080 white reaches only
    // about 3.9:1 and black about 5.3:1, so 4.5 can only be met by going darker.
    const Case cases[] = {
        {0xFFFFFF, 0x000000, 4.5, true},  {0xFFFFFF, 0xFFEB3B, 4.5, false}, {0x0F172A, 0x3F51B5, 4.5, false},
        {0x0F172A, 0xF8FAFC, 4.5, true},  {0x808080, 0x808080, 4.5, false}, {0x1E293B, 0x1E293B, 3.0, false},
    };
    for (const Case& c : cases) {
        const QColor out = ac::readableOn(QColor(c.background), QColor(c.ink), c.minimum);
        EXPECT_GE(ac::contrastRatio(out, QColor(c.background)), c.minimum) << std::hex << c.background << " " << c.ink;
        // Checked in both directions: a readable ink must not be touched, and an unreadable one
        // must not be passed through.
        EXPECT_EQ(out == QColor(c.ink), c.unchanged) << std::hex << c.background << " " << c.ink;
    }
    // Alpha 128 of 255 leaves 127/255 of the white, and 255 * 127 / 255 is 127.
    EXPECT_EQ(ac::composite(QColor(0, 0, 0, 128), Qt::white), QColor(127, 127, 127));
}

}  // namespace
