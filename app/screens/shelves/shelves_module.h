#pragma once

// Shelves: the browser of the library's shelves tab and shelf management, full-window at
// "/shelves-management".

#include "screens/library/library_screen.h"

class AppContext;
class Router;

namespace shelves_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

// The shelves tab's browser, for the library screen. The context outlives the screens built.
LibraryScreen::ShelvesBrowserFactory browserFactory(AppContext& context);

}  // namespace shelves_module
