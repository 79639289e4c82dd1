/*
 * Moves a seed colour to a given HSL lightness, keeping its hue.
 */
#include "themes/tonal.h"

#include <algorithm>

namespace tonal {

QColor tone(const QColor& seed, double lightness) {
    const QColor hsl = seed.toHsl();
    // A grey seed has hue -1, outside fromHslF()'s range, so it becomes 0.
    const float hue = std::max(0.0f, hsl.hslHueF());
    // Containers stay calm: the seed's saturation, capped.
    const float saturation = std::min(hsl.hslSaturationF(), 0.7f);
    const QColor out = QColor::fromHslF(hue, saturation, static_cast<float>(lightness)).toRgb();
    return QColor(out.red(), out.green(), out.blue());
}

}  // namespace tonal
