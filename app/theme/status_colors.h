#pragma once

// How the fixed status colours (chosen once, for a light page) are drawn on the surfaces of any
// theme: as icons straight on a surface, and as pills (a tint of the colour holding its label).
// The colours are shifted only as far as they must be to stay readable.

#include <QColor>

namespace status_colors {

struct Pill {
    QColor fill;  // opaque: the tint already blended on the background
    QColor ink;   // label text, 4.5:1 on the fill
    QColor icon;  // 3:1 on the fill
};

// The pill of a status colour on an opaque background.
Pill pill(const QColor& status, const QColor& background);
// A status icon drawn straight on an opaque background (3:1).
QColor icon(const QColor& status, const QColor& background);

// A status badge laid on a cover, where any picture may lie beneath: an opaque fill of the
// colour, deepened in its hue until its white label reads on it.
struct Badge {
    QColor fill;
    QColor ink;  // label and icon, 4.5:1 on the fill
};
Badge onCover(const QColor& status);

}  // namespace status_colors
