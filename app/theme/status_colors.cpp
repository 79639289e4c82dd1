#include "theme/status_colors.h"

#include "theme/accessible_colors.h"
#include "theme/app_design.h"

namespace status_colors {

Pill pill(const QColor& status, const QColor& background) {
    namespace ac = accessible_colors;
    // A dark page needs a stronger tint for the pill to show as a shape at all.
    const qreal tint = ac::isDark(background) ? 0.22 : 0.14;
    const QColor fill = ac::composite(withAlpha(status, tint), background);
    return {fill, ac::readableOn(fill, status, 4.5), ac::readableOn(fill, status, 3.0)};
}

QColor icon(const QColor& status, const QColor& background) {
    return accessible_colors::readableOn(background, status, 3.0);
}

Badge onCover(const QColor& status) {
    namespace ac = accessible_colors;
    const QColor fill = ac::shiftUntilReadable(QColor(status.red(), status.green(), status.blue()), Qt::white);
    return {fill, ac::readableOn(fill, Qt::white, 4.5)};
}

}  // namespace status_colors
