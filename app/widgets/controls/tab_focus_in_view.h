#pragma once

// A control reached with Tab or Shift+Tab scrolls into view. A scroll area does this only when
// Tab moves between its own children; coming in from outside it (from a bar above the form, or
// round from the end of the window), the control took the focus out of sight.

class QApplication;

namespace tab_focus_in_view {

// Installs the rule once for the whole application; later calls do nothing.
void install(QApplication& app);

}  // namespace tab_focus_in_view
