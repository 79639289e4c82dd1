#pragma once

// A form puts the keyboard in its first field as soon as it is on screen. Left to itself, Qt
// gives the focus to whatever the chain passes first (the bar's Back, or a control outside the
// form), where typing presses buttons and the form's own keys (Ctrl+S) never arrive.

class QWidget;

namespace first_field_focus {

// When `form` is first shown, and once more after the events of that show (the page it replaced
// may hand its focus on as it leaves), `field` takes the focus unless a text field of the form
// already has it.
void install(QWidget* form, QWidget* field);

}  // namespace first_field_focus
