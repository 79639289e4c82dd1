#pragma once

// The primary (500) swatches of the Material palette, which screens use as fixed accents
// whatever the theme.

#include <QColor>

namespace material_palette {

inline const QColor kAmber(0xFF, 0xC1, 0x07);
inline const QColor kBlue(0x21, 0x96, 0xF3);
inline const QColor kBlueGrey(0x60, 0x7D, 0x8B);
inline const QColor kBrown(0x79, 0x55, 0x48);
inline const QColor kCyan(0x00, 0xBC, 0xD4);
inline const QColor kDeepOrange(0xFF, 0x57, 0x22);
inline const QColor kDeepPurple(0x67, 0x3A, 0xB7);
inline const QColor kGreen(0x4C, 0xAF, 0x50);
inline const QColor kIndigo(0x3F, 0x51, 0xB5);
inline const QColor kOrange(0xFF, 0x98, 0x00);
inline const QColor kPurple(0x9C, 0x27, 0xB0);
inline const QColor kRed(0xF4, 0x43, 0x36);
inline const QColor kTeal(0x00, 0x96, 0x88);

}  // namespace material_palette
