// The readable-colour rules that keep text and controls legible on colours the user picks: the
// contrast ratio, darkening step by step to a target, and the foreground for a background. Every
// colour they hand out for text reaches 4.5:1 (3:1 where a smaller minimum is asked).

#include <gtest/gtest.h>

#include <QColor>

#include "theme/accessible_colors.h"

namespace readable_colours_test {

namespace ac = accessible_colors;

const QColor kWhite = Qt::white;
const QColor kBlack = Qt::black;

// The colour of `color`'s hue and saturation at lightness L x (1 - step/64).
QColor stepOf(const QColor& color, int step) { return ac::scaleLightness(color, 1.0 - step / 64.0); }

TEST(ReadableColours, TheContrastRatioRunsFromOneToTwentyOneEitherWayRound) {
    EXPECT_NEAR(ac::contrastRatio(kWhite, kBlack), 21.0, 1e-9);
    EXPECT_NEAR(ac::contrastRatio(kBlack, kWhite), 21.0, 1e-9);
    for (const QColor c : {kWhite, kBlack, QColor(0x06B6D4), QColor(0x777777), QColor(0xC17A3F)}) {
        EXPECT_NEAR(ac::contrastRatio(c, c), 1.0, 1e-9) << c.name().toStdString();
        EXPECT_DOUBLE_EQ(ac::contrastRatio(c, kWhite), ac::contrastRatio(kWhite, c));
    }
    // The alpha component plays no part.
    EXPECT_DOUBLE_EQ(ac::contrastRatio(QColor(0x20, 0x40, 0x60, 10), kWhite), ac::contrastRatio(QColor(0x204060), kWhite));
}

TEST(ReadableColours, DarkeningStopsAtTheFirstReadableStep) {
    // Grey ink on white: lightness 29/64 at step 35 (about 4.7:1); step 34 gives about 4.4.
    const QColor grey = ac::inkOn(kWhite, kWhite);
    EXPECT_EQ(grey, stepOf(kWhite, 35));
    EXPECT_NEAR(grey.lightnessF(), 29.0 / 64.0, 0.01);
    EXPECT_NEAR(ac::contrastRatio(grey, kWhite), 4.7, 0.1);
    EXPECT_NEAR(ac::contrastRatio(stepOf(kWhite, 34), kWhite), 4.4, 0.1);
    EXPECT_LT(ac::contrastRatio(stepOf(kWhite, 34), kWhite), 4.5);

    // A cyan seed under white text: about 2.43:1, readable from step 19 (about 4.64).
    const QColor cyan(0x06B6D4);
    EXPECT_NEAR(ac::contrastRatio(cyan, kWhite), 2.43, 0.02);
    const QColor shifted = ac::shiftUntilReadable(cyan, kWhite);
    EXPECT_EQ(shifted, stepOf(cyan, 19));
    EXPECT_NEAR(ac::contrastRatio(shifted, kWhite), 4.64, 0.05);
    EXPECT_LT(ac::contrastRatio(stepOf(cyan, 18), kWhite), 4.5);
}

TEST(ReadableColours, ReadableColoursAndImpossibleTargetsComeBackUnchanged) {
    // Already readable: unchanged, though darker would read better still.
    EXPECT_EQ(ac::shiftUntilReadable(QColor(0x1A237E), kWhite), QColor(0x1A237E));
    EXPECT_EQ(ac::inkOn(kWhite, QColor(0x004D40)), QColor(0x004D40));
    // Darkening against a darker colour only lowers the contrast: after 64 steps, unchanged.
    EXPECT_EQ(ac::shiftUntilReadable(QColor(0x333333), kBlack), QColor(0x333333));
    // A smaller minimum accepts what 4.5 darkens.
    const QColor sky(0x4FC3F7);
    const QColor three = ac::inkOn(kWhite, sky, 3.0);
    const QColor fourHalf = ac::inkOn(kWhite, sky);
    EXPECT_GE(ac::contrastRatio(three, kWhite), 3.0);
    EXPECT_GT(three.lightnessF(), fourHalf.lightnessF());
    const QColor teal(0x3D8B83);  // about 4:1 on white
    EXPECT_EQ(ac::inkOn(kWhite, teal, 3.0), teal);
    EXPECT_NE(ac::inkOn(kWhite, teal), teal);
}

// Seeds across the wheel and the grey scale: what the default theme derives from each reads.
TEST(ReadableColours, EverySeedGivesReadableControls) {
    const QColor page(0xFDFBF7);
    const QColor seeds[] = {QColor(0x06B6D4), QColor(0x2196F3), QColor(0x4CAF50), QColor(0xFFEB3B), QColor(0xFF9800),
                            QColor(0xF44336), QColor(0x9C27B0), QColor(0x3A7186), QColor(0x777777u), QColor(0x767676),
                            QColor(0x595959), QColor(0xFFFFFF), QColor(Qt::black), QColor(0xC17A3F), QColor(0xE0A516),
                            QColor(0x26C6DA), QColor(0x9AA7B0), QColor(0x66BB6A), QColor(0x42A5F5), QColor(0xFDFBF7)};
    for (const QColor& seed : seeds) {
        const std::string name = seed.name().toStdString();
        // The foreground for a background always reads at 4.5:1.
        const QColor on = ac::foregroundOn(seed);
        EXPECT_TRUE(on == kWhite || on == kBlack) << name;
        EXPECT_GE(ac::contrastRatio(on, seed), 4.5) << name;
        if (ac::contrastRatio(kWhite, seed) >= 4.5) EXPECT_EQ(on, kWhite) << name;
        // Filled controls: the seed, darkened until the theme's foreground reads on it.
        const QColor foreground = ac::isDark(seed) ? kWhite : kBlack;
        EXPECT_GE(ac::contrastRatio(ac::shiftUntilReadable(seed, foreground), foreground), 4.5) << name;
        // Text buttons and labels on the page, and the focus ring on white.
        EXPECT_GE(ac::contrastRatio(ac::inkOn(page, seed), page), 4.5) << name;
        EXPECT_GE(ac::contrastRatio(ac::inkOn(kWhite, seed, 3.0), kWhite), 3.0) << name;
        // Ink on a dark surface walks the other way.
        const QColor dark(0x1C1B1F);
        EXPECT_GE(ac::contrastRatio(ac::readableOn(dark, seed), dark), 4.5) << name;
        EXPECT_GE(ac::contrastRatio(ac::readableOn(seed, seed), seed), 4.5) << name;
    }
}

TEST(ReadableColours, TheWalkTakesAnyTest) {
    int asked = 0;
    const QColor reached = ac::darkenUntil(QColor(0x2196F3), [&](const QColor& c) {
        ++asked;
        return c.lightnessF() < 0.3;
    });
    EXPECT_LT(reached.lightnessF(), 0.3);
    EXPECT_LE(asked, 65);
    // Never satisfied: 64 steps and the colour back unchanged.
    asked = 0;
    EXPECT_EQ(ac::darkenUntil(QColor(0x2196F3), [&](const QColor&) { return ++asked < 0; }), QColor(0x2196F3));
    EXPECT_EQ(asked, 65);
}

}  // namespace readable_colours_test
