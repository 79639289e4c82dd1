#pragma once

// How assistive technology sees the shell's painted buttons (navigation destinations, drawer
// rows): a push button, never a check box. A checkable one reports whether it is the current
// destination; one with the property "expandable" reports its "expanded" property.

namespace painted_button_accessible {

// Registers the interface for the painted button classes; safe to call many times.
void install();

}  // namespace painted_button_accessible
