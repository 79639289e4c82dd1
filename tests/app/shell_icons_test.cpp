// Icons by material name: glyphs from the icon font, the fallbacks of variant names, and plain
// stand-in glyphs when the font cannot be found.

#include <gtest/gtest.h>

#include <QPixmap>

#include "widgets/controls/material_icon.h"

namespace {

// Bound to a scope, so the destructor replaces the path even when a failed assertion leaves the
// test early.
struct FontOverride {
    explicit FontOverride(const QString& path) { material_icon::setFontPathForTesting(path); }
    ~FontOverride() { material_icon::setFontPathForTesting(QString()); }
};

TEST(MaterialIcons, GlyphsByNameWithVariantFallbacks) {
    // The code points below are those of the real font, so the test is skipped rather than failed
    // where that font is absent.
    if (!material_icon::fontAvailable()) GTEST_SKIP() << "the Material Icons font is not installed";
    struct Case {
        const char* name;
        char16_t codePoint;
    };
    // Variants share the glyph of their base name: "book" and "book_outlined" both expect 0xe865.
    const Case cases[] = {
        {"book", 0xe865},
        {"book_outlined", 0xe865},
        {"people_outlined", 0xe7fc},
        {"notifications_outlined", 0xe7f5},
        {"notifications_none_rounded", 0xe7f5},
        {"cancel_outlined", 0xe5c9},
        {"keyboard_control", 0xe5d3},
        {"sports_esports", 0xea28},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(material_icon::hasGlyph(c.name)) << c.name;
        EXPECT_EQ(material_icon::glyph(c.name), QString(QChar(c.codePoint))) << c.name;
    }
    EXPECT_FALSE(material_icon::hasGlyph("no_such_icon_anywhere"));
    // An unknown name still yields a bullet, so only hasGlyph() tells a miss from a hit.
    EXPECT_EQ(material_icon::glyph("no_such_icon_anywhere"), QString::fromUtf8("\u2022"));
}

TEST(MaterialIcons, WithoutTheFontPlainGlyphsStandIn) {
    // Must be in place before the first lookup, and lasts until the test ends.
    FontOverride missing("/nonexistent/MaterialIcons-Regular.ttf");
    EXPECT_FALSE(material_icon::fontAvailable());
    EXPECT_EQ(material_icon::glyph("menu"), QString::fromUtf8("\u2630"));
    EXPECT_EQ(material_icon::glyph("arrow_back"), QString::fromUtf8("\u2190"));
    // Only some names have a plain glyph of their own. This one gets the bullet, although the font
    // has 0xe7fc for it.
    EXPECT_EQ(material_icon::glyph("people_outlined"), QString::fromUtf8("\u2022"));
    const QPixmap pm = material_icon::pixmap("book", Qt::black, 24);
    EXPECT_EQ(pm.size(), QSize(24, 24));
    // Callers can put the result on a button without checking whether the font was found.
    EXPECT_FALSE(material_icon::icon("settings", Qt::white).isNull());
}

}  // namespace
