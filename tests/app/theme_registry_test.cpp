// The theme registry's life cycle and the three themes' fixed values, the design tokens, and
// what a theme turns into for the toolkit (palette and style sheet).

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "theme/app_design.h"
#include "theme/app_theme.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "themes/dark/dark_theme.h"
#include "themes/default/default_theme.h"
#include "themes/minimal/minimal_theme.h"

using test_support::LogCapture;

namespace {

// The registry is static and shared by the whole process, so it is emptied on both sides of each
// test: before, so that the order of registration starts from nothing, and after, so that no
// replaced or extra theme reaches a later suite.
class ThemeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ThemeRegistry::resetForTesting(); }
    void TearDown() override { ThemeRegistry::resetForTesting(); }
};

// Keeps the order of the list, so comparing the result with a QStringList checks the order of
// registration as well as the membership.
QStringList ids(const QList<std::shared_ptr<AppTheme>>& themes) {
    QStringList out;
    for (const auto& t : themes) out.append(t->id());
    return out;
}

TEST_F(ThemeRegistryTest, StartsEmptyAndInitialisesOnce) {
    EXPECT_EQ(ThemeRegistry::get("dark"), nullptr);
    EXPECT_TRUE(ThemeRegistry::all().isEmpty());
    // The capture has to stand before the first initialize, or the messages counted below would be
    // gone by the time it starts listening.
    LogCapture log;
    ThemeRegistry::initialize();
    ThemeRegistry::initialize();
    // The exact count is what shows that the second initialize did nothing; a lower bound would
    // also pass if the themes were registered twice.
    EXPECT_EQ(log.lines().count("ThemeRegistry: Initialized with 3 themes"), 1);
    EXPECT_TRUE(log.has("ThemeRegistry: Registered theme \"minimal\""));
    EXPECT_EQ(ids(ThemeRegistry::all()), QStringList({"default", "minimal", "dark"}));
    ASSERT_NE(ThemeRegistry::get("dark"), nullptr);
    EXPECT_EQ(ThemeRegistry::get("dark")->id(), "dark");
}

TEST_F(ThemeRegistryTest, DefaultThemeInitialisesAndFallsBackToTheFirst) {
    ASSERT_NE(ThemeRegistry::defaultTheme(), nullptr);
    EXPECT_EQ(ThemeRegistry::defaultTheme()->id(), "default");
    // SetUp left the registry empty and nothing here called initialize, so the three themes can
    // only come from the defaultTheme calls above.
    EXPECT_EQ(ThemeRegistry::all().size(), 3);

    ThemeRegistry::resetForTesting();
    ThemeRegistry::registerTheme(std::make_shared<DarkTheme>());
    // An explicit registration before initialize: initialize still adds the built-in three.
    EXPECT_EQ(ThemeRegistry::defaultTheme()->id(), "default");
    // The dark theme keeps the first place it got by hand: initialize goes through default,
    // minimal and dark, and the last finds its id taken and replaces that entry where it stands.
    // The default theme is still the one with the id "default", although it is now second.
    EXPECT_EQ(ids(ThemeRegistry::all()), QStringList({"dark", "default", "minimal"}));
}

TEST_F(ThemeRegistryTest, RegisteringAnExistingIdReplacesItInPlace) {
    ThemeRegistry::initialize();
    auto replacement = std::make_shared<MinimalTheme>();
    ThemeRegistry::registerTheme(replacement);
    EXPECT_EQ(ids(ThemeRegistry::all()), QStringList({"default", "minimal", "dark"}));
    // Compares the pointers, so the very object handed in must be returned, not an equal theme
    // built anew.
    EXPECT_EQ(ThemeRegistry::get("minimal"), replacement);
}

TEST_F(ThemeRegistryTest, UnknownStylesBuildTheDefaultTheme) {
    // An unknown style must neither fail nor give an empty theme. The second check uses the same
    // colour with a known style, so the fallback can't pass merely because every style gives the
    // default.
    EXPECT_EQ(buildThemeData("sepia", QColor(0x2196F3)).themeId, "default");
    EXPECT_EQ(buildThemeData("dark", QColor(0x2196F3)).themeId, "dark");
}

TEST(Themes, MinimalAndDarkIgnoreTheBannerColour) {
    // Both elements are converted to the base pointer by hand, because a braced list in a
    // range-for needs one common element type.
    for (const std::shared_ptr<AppTheme>& theme : {std::shared_ptr<AppTheme>(std::make_shared<MinimalTheme>()),
                                                   std::shared_ptr<AppTheme>(std::make_shared<DarkTheme>())}) {
        // A pale yellow and a deep blue: a theme that took a tint from the banner, or chose light
        // or dark text by its brightness, would differ between the two.
        const ThemeData a = theme->buildTheme(QColor(0xFFF59D));
        const ThemeData b = theme->buildTheme(QColor(0x1A237E));
        EXPECT_EQ(a.styleSheet(), b.styleSheet()) << theme->id().toStdString();
        EXPECT_EQ(a.palette(), b.palette()) << theme->id().toStdString();
        EXPECT_EQ(a.primaryColor, b.primaryColor);
    }
}

TEST(Themes, FixedValuesOfEachTheme) {
    const ThemeData def = DefaultTheme().buildTheme(QColor(0x2196F3));
    const ThemeData min = MinimalTheme().buildTheme(QColor(0x2196F3));
    const ThemeData dark = DarkTheme().buildTheme(QColor(0x2196F3));
    // One row per colour; the label is printed on failure, since all rows share a single
    // assertion.
    struct Case {
        const char* what;
        QColor actual;
        QRgb expected;
    };
    const Case cases[] = {
        {"default page", def.scaffoldBackground, 0xFDFBF7},
        {"default app bar", def.appBar.background, 0x3A7186},
        {"default secondary", def.colors.secondary, 0x3D8B83},
        {"default on-surface", def.colors.onSurface, 0x44403C},
        {"default card border", def.card.border, 0xE7E5E4},
        {"default body small", def.text.bodySmall.color, 0x696462},
        {"default rail selected", def.navigationRail.selectedLabelColor, 0x3A7186},
        {"minimal primary", min.colors.primary, 0x2563EB},
        {"minimal surface", min.colors.surface, 0xFAFAFA},
        {"minimal elevated", min.elevatedButton.background, 0x1A1A1A},
        {"minimal input error", min.input.errorBorder, 0xDC2626},
        {"minimal chip selected", min.chip.selected, 0x5C8AF0},
        {"minimal scheme error", min.colors.error, 0xB00020},
        {"dark page", dark.scaffoldBackground, 0x0F172A},
        {"dark primary", dark.colors.primary, 0x06B6D4},
        {"dark on-primary", dark.colors.onPrimary, 0x0F172A},
        {"dark surface", dark.colors.surface, 0x1E293B},
        {"dark outline", dark.colors.outline, 0x334155},
        {"dark hint", dark.input.hint, 0x8896AB},
        {"dark bottom nav unselected", dark.bottomNav.unselected, 0x8896AB},
    };
    // QColor::rgb() fills the top byte with an opaque alpha, so the dark page reads 0xFF0F172A and
    // the mask leaves 0x0F172A. Opacity is therefore not compared here.
    for (const Case& c : cases) EXPECT_EQ(c.actual.rgb() & 0xFFFFFF, c.expected) << c.what;
    EXPECT_EQ(def.card.radius, 16);
    EXPECT_EQ(min.card.radius, 4);
    EXPECT_EQ(dark.card.radius, 10);
    EXPECT_EQ(def.fontFamily, "Inter");
    EXPECT_TRUE(dark.fontFamily.isEmpty());
    EXPECT_TRUE(dark.colors.dark);
    EXPECT_FALSE(min.colors.primaryContainer.has_value()) << "the minimal scheme is fixed, without containers";
    // Alpha runs from 0 to 255, so 50 is an opacity of about 0.2; the table above would not notice
    // a change to it.
    EXPECT_EQ(def.navigationRail.indicatorColor.alpha(), 50);
}

TEST(Themes, StyleSheetCarriesTheComponentValues) {
    const QString dark = DarkTheme().buildTheme(QColor(0x2196F3)).styleSheet();
    // The match is on literal text: the order of the properties, the spaces and the lower-case hex
    // digits all count, so a change in how the sheet is written fails here even if it looks the
    // same on screen.
    EXPECT_TRUE(dark.contains("QPushButton { background: #06b6d4; color: #0f172a;")) << dark.toStdString();
    EXPECT_TRUE(dark.contains("QPushButton[variant=\"outlined\"] { background: rgba(0, 0, 0, 0.000); color: #06b6d4; "
                              "border: 1px solid #334155; border-radius: 8px;"));
    EXPECT_TRUE(dark.contains("border: 1.5px solid #06b6d4"));
    // An invalid colour is enough as the banner, because this theme doesn't use it.
    const QPalette palette = MinimalTheme().buildTheme(QColor()).palette();
    EXPECT_EQ(palette.color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor(0x2563EB));
}

TEST(AppDesignTokens, GradientsByTheme) {
    struct Case {
        const char* id;
        QRgb pageFrom, pageTo, barFrom, barTo;
    };
    // The "anything" row repeats the default's colours to pin the fallback for unknown ids.
    // Minimal shares its page gradient with the default and differs only in the bar.
    const Case cases[] = {
        {"dark", 0x0F172A, 0x1E293B, 0x0F172A, 0x1E293B},
        {"minimal", 0xF8FAFC, 0xE2E8F0, 0x1249C3, 0x1B48C7},
        {"default", 0xF8FAFC, 0xE2E8F0, 0x245A53, 0x295766},
        {"anything", 0xF8FAFC, 0xE2E8F0, 0x245A53, 0x295766},
    };
    for (const Case& c : cases) {
        const GradientSpec page = AppDesign::pageGradientForTheme(c.id);
        const GradientSpec bar = AppDesign::appBarGradientForTheme(c.id);
        EXPECT_EQ(page.colors, QList<QColor>({QColor(c.pageFrom), QColor(c.pageTo)})) << c.id;
        EXPECT_EQ(page.begin, QPointF(0, 0));
        // The points are fractions of the painted area: from (0, 0) to (0, 1) runs top to bottom,
        // and the bar's (1, 1) ends in the opposite corner.
        EXPECT_EQ(page.end, QPointF(0, 1)) << "vertical";
        EXPECT_EQ(bar.colors, QList<QColor>({QColor(c.barFrom), QColor(c.barTo)})) << c.id;
        EXPECT_EQ(bar.end, QPointF(1, 1)) << "diagonal";
    }
}

TEST(AppDesignTokens, ShadowsAndDecorations) {
    struct Case {
        QList<ShadowSpec> actual;
        qreal alpha;
        QPointF offset;
        qreal blur, spread;
    };
    const Case cases[] = {
        {AppDesign::subtleShadow(), 0.04, {0, 2}, 8, 0},
        {AppDesign::cardShadow(), 0.08, {0, 4}, 16, 0},
        {AppDesign::elevatedShadow(), 0.12, {0, 8}, 24, 4},
        {AppDesign::glowShadow(QColor(0xFF0000)), 0.4, {0, 4}, 16, 2},
    };
    for (const Case& c : cases) {
        // Must stop the test on failure, because the lines below index the first element.
        ASSERT_EQ(c.actual.size(), 1);
        // The tolerance absorbs rounding of the alpha to 8 bits: 0.04 becomes 10/255, about
        // 0.0392, while the steps between the shadows are far wider than 0.005.
        EXPECT_NEAR(c.actual[0].color.alphaF(), c.alpha, 0.005);
        EXPECT_EQ(c.actual[0].offset, c.offset);
        EXPECT_EQ(c.actual[0].blurRadius, c.blur);
        EXPECT_EQ(c.actual[0].spreadRadius, c.spread);
    }
    // The glow keeps the red, green and blue of the colour given and changes only its alpha.
    EXPECT_EQ(AppDesign::glowShadow(QColor(0xFF0000))[0].color.rgb() & 0xFFFFFF, 0xFF0000u);
    const GlassDecoration glass = AppDesign::glassDecoration();
    EXPECT_NEAR(glass.fill.alphaF(), 0.1, 0.005);
    EXPECT_NEAR(glass.borderColor.alphaF(), 0.2, 0.005);
    EXPECT_EQ(glass.radius, 16);
    EXPECT_EQ(glass.borderWidth, 1.5);
    EXPECT_NEAR(AppDesign::headerIconButtonStyle().background.alphaF(), 0.15, 0.005);
    EXPECT_EQ(AppDesign::headerIconButtonStyle().radius, 12);
}

}  // namespace
