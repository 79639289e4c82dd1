#pragma once

// The style-sheet rules that screens and widgets set on their own parts, written once. Each
// function returns exactly the rule text its callers used to spell out, so the look stays as it
// was; the colours come in from the theme's tokens (ThemeData) or the fixed colours.

#include <QColor>
#include <QString>

namespace style_sheets {

// A colour as style-sheet text. A QColor is written as cssColor writes it (#AARRGGBB); text such
// as color.name() or "white" is taken as written, so callers keep the notation they had.
class Color {
public:
    Color(const QColor& color);  // NOLINT(google-explicit-constructor): the call sites read as rules
    Color(Qt::GlobalColor color);  // NOLINT(google-explicit-constructor)
    Color(const QString& text);  // NOLINT(google-explicit-constructor)
    const QString& text() const { return _text; }

private:
    QString _text;
};

// "color: c;"
QString ink(const Color& color);
// "color: c; background: transparent;"
QString inkOnClear(const Color& color);
// "color: c; background: transparent; border: none;"
QString inkOnClearBorderless(const Color& color);
// "color: c; border: none;"
QString inkBorderless(const Color& color);
// "color: c; font-size: 12px;"
QString smallInk(const Color& color);
// "color: c; font-size: npx;"
QString sizedInk(const Color& color, int pixels);
// "color: c; font-weight: 600;"
QString semiboldInk(const Color& color);
// "color: c; font-weight: bold;"
QString boldInk(const Color& color);
// "QLabel { color: c; }"
QString labelInk(const Color& color);
// "QLabel { color: c; font-size: 12px; }"
QString labelSmallInk(const Color& color);

// "background: c;"
QString fill(const Color& color);
// "background: c; border: none;"
QString flatFill(const Color& color);
// "background: c; border-radius: rpx;"
QString roundedFill(const Color& color, int radius);

// "background: transparent; border: none;"
QString clearBorderless();

// A push button filled with one colour: no border, rounded corners, optional padding (vertical,
// horizontal; none when vertical is negative) and weight (none when 0).
struct ButtonShape {
    int radius = 0;
    int paddingV = -1;
    int paddingH = 0;
    int weight = 0;
};
// "QPushButton { background: f; color: i; border: none; border-radius: rpx; padding: …; font-weight: w; }"
QString filledButton(const Color& fill, const Color& ink, const ButtonShape& shape);
// " QPushButton:disabled { background: f; }"
QString disabledFill(const Color& fill);
// " QPushButton:disabled { background: f; color: i; }"
QString disabledFill(const Color& fill, const Color& ink);
// " QPushButton:focus { border: 2px solid c; }"
QString focusRing(const Color& color);

// A scroll area and its viewport's content drawn on whatever lies beneath.
QString clearScrollArea();
// Only the scroll area's own frame drawn clear.
QString clearScrollAreaFrame();
// "QListView { background: transparent; }"
QString clearListView();
// A tool button that opens a menu, without the menu arrow.
QString noMenuIndicator();

}  // namespace style_sheets
