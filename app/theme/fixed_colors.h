#pragma once

// Colours outside the Material swatches that some parts keep in every theme: neutral greys for
// quiet text and placeholders, the slate inks of the help and onboarding pages, and the paper
// and ink of the invitation card, which stays white so that a camera reads its code.

#include <QColor>

namespace fixed_colors {

// Dates and "nothing found" lines on the loan lists.
inline const QColor kQuietGrey(0x8A, 0x8A, 0x8A);
// A cover placeholder on a dark surface.
inline const QColor kPlaceholderDark(0x3A, 0x3A, 0x3A);
inline const QColor kSlate50(0xF8, 0xFA, 0xFC);
inline const QColor kSlate100(0xF1, 0xF5, 0xF9);
inline const QColor kSlate800(0x1E, 0x29, 0x3B);
inline const QColor kPaper(0xFF, 0xFF, 0xFF);
inline const QColor kInkOnPaper(0x1C, 0x1B, 0x1F);
// The gold of the celebrations' pills and trophy, and the orange it shades into.
inline const QColor kGold(0xFF, 0xD7, 0x00);
inline const QColor kGoldDeep(0xFF, 0xA5, 0x00);

}  // namespace fixed_colors
