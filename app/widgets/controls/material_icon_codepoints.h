#pragma once

// The Material Icons font's code point of an icon name, 0 when the font has no such icon.

namespace material_icons {

char16_t codePointFor(const char* name);

}  // namespace material_icons
