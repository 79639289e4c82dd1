#pragma once

// Container tones for schemes generated from a seed colour: a pale tone and its dark ink (light
// schemes), or a deep tone and its pale ink (dark schemes), all in the seed's hue.

#include <QColor>

namespace tonal {

QColor tone(const QColor& seed, double lightness);
inline QColor container(const QColor& seed, bool dark) { return tone(seed, dark ? 0.28 : 0.90); }
inline QColor onContainer(const QColor& seed, bool dark) { return tone(seed, dark ? 0.90 : 0.14); }

}  // namespace tonal
