// The shared style-sheet rules write exactly the text the screens used to spell out by hand, so
// moving a screen onto them changes nothing it draws.

#include <gtest/gtest.h>

#include <QColor>

#include "theme/app_design.h"
#include "theme/style_sheets.h"

namespace ss = style_sheets;

namespace {

// Compares the text returned by the style-sheet helpers with literals, character by character. The
// helpers build strings and the tests draw nothing, so a changed space, unit or order of
// properties fails here even where Qt would render the same. Colours may be passed as QColor or as
// ready text, and the two forms are written differently.
const QColor kTranslucent = QColor::fromRgba(0x801E88E5);

TEST(StyleSheetsTest, ColoursAreWrittenAsCallersWroteThem) {
    EXPECT_EQ(ss::ink(kTranslucent), QStringLiteral("color: %1;").arg(cssColor(kTranslucent)));
    // name() gives #rrggbb and so drops the alpha of 0x80 before the helper sees it. Text is
    // written as it comes, which makes this result differ from the line above.
    EXPECT_EQ(ss::ink(kTranslucent.name()), QStringLiteral("color: #1e88e5;"));
    // A Qt colour constant takes the QColor path and comes out with eight digits, alpha first,
    // even when it is opaque.
    EXPECT_EQ(ss::ink(Qt::white), QStringLiteral("color: #ffffffff;"));
    EXPECT_EQ(ss::ink(QStringLiteral("white")), QStringLiteral("color: white;"));
}

TEST(StyleSheetsTest, TextRules) {
    const QString c = QStringLiteral("#123456");
    EXPECT_EQ(ss::inkOnClear(c), QStringLiteral("color: #123456; background: transparent;"));
    EXPECT_EQ(ss::inkOnClearBorderless(c), QStringLiteral("color: #123456; background: transparent; border: none;"));
    EXPECT_EQ(ss::inkBorderless(c), QStringLiteral("color: #123456; border: none;"));
    EXPECT_EQ(ss::smallInk(c), QStringLiteral("color: #123456; font-size: 12px;"));
    EXPECT_EQ(ss::sizedInk(c, 14), QStringLiteral("color: #123456; font-size: 14px;"));
    EXPECT_EQ(ss::semiboldInk(c), QStringLiteral("color: #123456; font-weight: 600;"));
    EXPECT_EQ(ss::boldInk(c), QStringLiteral("color: #123456; font-weight: bold;"));
    // The selector keeps the rule to labels. The bare declarations above have none, so Qt applies
    // them to the widget they are set on and to its children.
    EXPECT_EQ(ss::labelInk(c), QStringLiteral("QLabel { color: #123456; }"));
    EXPECT_EQ(ss::labelSmallInk(c), QStringLiteral("QLabel { color: #123456; font-size: 12px; }"));
}

TEST(StyleSheetsTest, FillsAndClearAreas) {
    const QString c = QStringLiteral("#123456");
    EXPECT_EQ(ss::fill(c), QStringLiteral("background: #123456;"));
    EXPECT_EQ(ss::flatFill(c), QStringLiteral("background: #123456; border: none;"));
    EXPECT_EQ(ss::roundedFill(c, 8), QStringLiteral("background: #123456; border-radius: 8px;"));
    EXPECT_EQ(ss::clearBorderless(), QStringLiteral("background: transparent; border: none;"));
    // The second selector goes from the scroll area through its viewport to the content widget, so
    // the content turns transparent too. The frame variant below stops at the scroll area itself.
    EXPECT_EQ(ss::clearScrollArea(),
              QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    EXPECT_EQ(ss::clearScrollAreaFrame(), QStringLiteral("QScrollArea { background: transparent; }"));
    EXPECT_EQ(ss::clearListView(), QStringLiteral("QListView { background: transparent; }"));
    EXPECT_EQ(ss::noMenuIndicator(), QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

TEST(StyleSheetsTest, FilledButtons) {
    const QString f = QStringLiteral("#111111"), i = QStringLiteral("#222222");
    // No padding is given, so no padding property is written at all.
    EXPECT_EQ(ss::filledButton(f, i, {.radius = 20, .weight = 600}),
              QStringLiteral("QPushButton { background: #111111; color: #222222; border: none; border-radius: 20px;"
                             " font-weight: 600; }"));
    // A vertical padding of 0 counts as given and is written as "0" without a unit. It must not be
    // confused with padding left out, as in the case above.
    EXPECT_EQ(ss::filledButton(f, i, {.radius = 20, .paddingV = 0, .paddingH = 24, .weight = 600}),
              QStringLiteral("QPushButton { background: #111111; color: #222222; border: none; border-radius: 20px;"
                             " padding: 0 24px; font-weight: 600; }"));
    // Here the weight is left out, and font-weight disappears with it.
    EXPECT_EQ(ss::filledButton(f, i, {.radius = 18, .paddingV = 8, .paddingH = 20}),
              QStringLiteral("QPushButton { background: #111111; color: #222222; border: none; border-radius: 18px;"
                             " padding: 8px 20px; }"));
    // The leading space is part of the result, so the rule can be appended directly to a
    // filledButton string.
    EXPECT_EQ(ss::disabledFill(f), QStringLiteral(" QPushButton:disabled { background: #111111; }"));
    EXPECT_EQ(ss::disabledFill(f, i), QStringLiteral(" QPushButton:disabled { background: #111111; color: #222222; }"));
    EXPECT_EQ(ss::focusRing(i), QStringLiteral(" QPushButton:focus { border: 2px solid #222222; }"));
}

}  // namespace
