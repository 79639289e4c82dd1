#pragma once

// Enter and Return press the focused button, as Space does: Qt leaves them to the default button
// of dialogs only, so a tool button, a check box or a push button outside a dialog ignored them.

class QApplication;

namespace enter_presses_buttons {

// Installs the rule once for the whole application; later calls do nothing.
void install(QApplication& app);

}  // namespace enter_presses_buttons
