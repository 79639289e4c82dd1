#pragma once

// The fixed colours of the reading game's views, the same in every theme: the Material shades
// its badges, rings and chips are drawn in, the summary card's two gradients and its header
// square, the daily streak toast and the seven streak milestones.

#include <QColor>

namespace gamification_colors {

inline const QColor kAmber600(0xFF, 0xB3, 0x00);
inline const QColor kAmber700(0xFF, 0xA0, 0x00);
inline const QColor kAmber800(0xFF, 0x8F, 0x00);
inline const QColor kBlue800(0x15, 0x65, 0xC0);
inline const QColor kGrey500(0x9E, 0x9E, 0x9E);

// The summary card: top left to bottom right.
inline const QColor kCardDarkFrom(0x1A, 0x1A, 0x2E);
inline const QColor kCardDarkTo(0x16, 0x21, 0x3E);
inline const QColor kCardLightFrom(0xFF, 0xFF, 0xFF);
inline const QColor kCardLightTo(0xF5, 0xF7, 0xFA);
inline const QColor kProgressSquare(0x66, 0x7E, 0xEA);

// The flame: top colour between the first two, bottom colour between the last two.
inline const QColor kFlameGold(0xFF, 0xD7, 0x00);
inline const QColor kFlameAmber(0xF5, 0x9E, 0x0B);
inline const QColor kFlameRed(0xEF, 0x44, 0x44);
inline const QColor kFlameDeepRed(0xDC, 0x26, 0x26);

// The daily streak toast.
inline const QColor kToastFrom(0xF5, 0x9E, 0x0B);
inline const QColor kToastTo(0xD9, 0x77, 0x06);

}  // namespace gamification_colors
