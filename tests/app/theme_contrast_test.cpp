// The accessible-colour arithmetic and how the default theme derives its colours from the
// banner colour.

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include "theme/accessible_colors.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "themes/default/default_theme.h"

namespace ac = accessible_colors;

namespace {

// Pins the colour arithmetic first and then its use. Contrast ratio, luminance and the dark test
// are compared with known values; shiftUntilReadable and inkOn are checked for reaching a wanted
// ratio without changing a colour that already has it. The theme tests then build whole themes
// from a banner colour and measure the results with the same contrastRatio, ending with the image
// file that the style sheet names for a ticked box.
TEST(ContrastHelpers, RatiosAndLuminance) {
    struct Case {
        QRgb a, b;
        double ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white and black give 1.05 / 0.05 = 21 in
    // either order, and a colour against itself gives 1. 0x767676 just passes 4.5 on white;
    // 0x2196F3 passes 3 but not 4.5, which is why later tests use it as the colour that needs
    // darkening.
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 21.0},
        {0xFFFFFF, 0x000000, 21.0},
        {0x777777, 0x777777, 1.0},
        {0x767676, 0xFFFFFF, 4.54},
        {0x2196F3, 0xFFFFFF, 3.12},
    };
    for (const Case& c : cases) EXPECT_NEAR(ac::contrastRatio(QColor(c.a), QColor(c.b)), c.ratio, 0.01) << std::hex << c.a;
    EXPECT_DOUBLE_EQ(ac::relativeLuminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(ac::relativeLuminance(Qt::black), 0.0);
}

TEST(ContrastHelpers, BrightnessEstimate) {
    struct Case {
        QRgb color;
        bool dark;
    };
    // 0x2196F3 counts as dark although white on it reaches only 3.12, so a dark verdict alone does
    // not promise readable white text.
    const Case cases[] = {{0x000080, true}, {0xFFF59D, false}, {0x2196F3, true}, {0x3A7186, true}, {0xFFFFFF, false}};
    for (const Case& c : cases) EXPECT_EQ(ac::isDark(QColor(c.color)), c.dark) << std::hex << c.color;
}

TEST(ContrastHelpers, ShiftUntilReadableDarkensOnlyWhenNeeded) {
    const QColor white = Qt::white;
    // Already readable: unchanged.
    EXPECT_EQ(ac::shiftUntilReadable(QColor(0x1A237E), white), QColor(0x1A237E));
    // Too light: the first darkening step that reaches 4.5, keeping the hue.
    const QColor shifted = ac::shiftUntilReadable(QColor(0x2196F3), white);
    EXPECT_GE(ac::contrastRatio(shifted, white), 4.5);
    EXPECT_NE(shifted, QColor(0x2196F3));
    // The hue is a fraction of the full circle, so 0.02 allows a drift of about 7 degrees.
    EXPECT_NEAR(shifted.hslHueF(), QColor(0x2196F3).hslHueF(), 0.02);
    // Nothing reaches 4.5 against black by darkening: the colour itself.
    EXPECT_EQ(ac::shiftUntilReadable(QColor(0x333333), Qt::black), QColor(0x333333));
}

TEST(ContrastHelpers, InkOnTakesItsMinimum) {
    const QColor page(0xFDFBF7);
    const QColor ink3 = ac::inkOn(Qt::white, QColor(0x4FC3F7), 3.0);
    const QColor ink45 = ac::inkOn(Qt::white, QColor(0x4FC3F7), 4.5);
    EXPECT_GE(ac::contrastRatio(ink3, Qt::white), 3.0);
    // Staying below 4.5 shows that the darkening stops near the requested minimum and does not
    // always go on to the stricter one.
    EXPECT_LT(ac::contrastRatio(ink3, Qt::white), 4.5);
    EXPECT_GE(ac::contrastRatio(ink45, Qt::white), 4.5);
    EXPECT_EQ(ac::inkOn(page, QColor(0x004D40)), QColor(0x004D40));
}

TEST(DefaultThemeColours, FollowTheBanner) {
    struct Case {
        const char* what;
        QRgb banner;
        QRgb onColor;
        // Whether the text button keeps the banner colour itself. Navy already reads on the page;
        // the yellow and the blue have to be darkened first.
        bool inkUnchanged;
    };
    const Case cases[] = {
        {"pale yellow", 0xFFF59D, 0x000000, false},
        {"navy", 0x000080, 0xFFFFFF, true},
        {"material blue", 0x2196F3, 0xFFFFFF, false},
    };
    for (const Case& c : cases) {
        const ThemeData t = DefaultTheme().buildTheme(QColor(c.banner));
        // rgb() carries an alpha byte of 0xFF that the table's values lack, so it is masked off.
        EXPECT_EQ(t.colors.onPrimary.rgb() & 0xFFFFFF, c.onColor) << c.what;
        EXPECT_EQ(t.fab.foreground, t.colors.onPrimary) << c.what;
        EXPECT_GE(ac::contrastRatio(t.textButton.foreground, QColor(0xFDFBF7)), 4.5) << c.what;
        EXPECT_EQ(t.textButton.foreground == QColor(c.banner), c.inkUnchanged) << c.what;
        // A border needs a ratio of only 3, while the button text above needs 4.5.
        EXPECT_GE(ac::contrastRatio(t.input.focusedBorder, Qt::white), 3.0) << c.what;
        EXPECT_EQ(t.elevatedButton.background, t.colors.primary);
    }
    // A mid-dark banner with white text is darkened until white reads on it.
    const ThemeData teal = DefaultTheme().buildTheme(QColor(0x26A69A));
    EXPECT_GE(ac::contrastRatio(teal.colors.primary, teal.colors.onPrimary), 4.5);
}


// The style sheet can only draw a ticked box's mark from a file: it must name one that opens,
// drawn in the theme's ink on the fill, in every theme.
TEST(ThemeStyleSheet, ATickedBoxNamesAMarkInTheInkOnItsFill) {
    for (const char* style : {"default", "minimal", "dark"}) {
        const ThemeData t = buildThemeData(QString::fromLatin1(style), QColor(0x2196F3));
        const QRegularExpressionMatch rule =
            QRegularExpression(QStringLiteral("QCheckBox::indicator:checked \\{ image: url\\(\"([^\"]+)\"\\); \\}")).match(t.styleSheet());
        ASSERT_TRUE(rule.hasMatch()) << style;
        // The captured path is opened just as it stands in the style sheet, so a mark that was
        // never written fails here.
        const QImage mark(rule.captured(1));
        ASSERT_FALSE(mark.isNull()) << style;
        bool inked = false;
        for (int y = 0; y < mark.height() && !inked; ++y) {
            for (int x = 0; x < mark.width() && !inked; ++x) {
                const QColor c = mark.pixelColor(x, y);
                // Only fully opaque pixels are compared, because the smoothed edge of a mark
                // blends with what lies behind it. One pixel in the exact ink is enough and ends
                // both loops.
                inked = c.alpha() == 255 && c.rgb() == t.checkbox.checkColor.rgb();
            }
        }
        EXPECT_TRUE(inked) << style;
    }
}

}  // namespace
