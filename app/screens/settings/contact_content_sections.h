#pragma once

// Two small sections of the settings page: the library's own contact card (its fields and who
// may see it) and the content tools (the spreadsheet import, the shelves).

#include "screens/settings/settings_sections.h"

namespace contact_section {

SettingsSection section();

}  // namespace contact_section

namespace content_section {

SettingsSection section();

}  // namespace content_section
