#pragma once

// The look of a filter chip (a rounded, outlined button that is tinted while it narrows a
// list), shared so that every filter row tells its selection the same way.

#include <QString>

struct ThemeData;

namespace filter_chip {

// Style sheet for a QToolButton or QPushButton chip; `selected` tints it in the primary colour.
QString styleSheet(const ThemeData& theme, bool selected);

// The height of a chip row's strip, so chips are never cut by their scroll area.
constexpr int kMinimumHeight = 34;

}  // namespace filter_chip
