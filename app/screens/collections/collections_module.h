#pragma once

// The collections tab of the library screen, the page of one collection on "/collections/:id"
// over the context's typed backends.

#include "screens/library/library_screen.h"

class AppContext;
class Router;

namespace collections_module {

// Router and context outlive the pages built.
void install(Router& router, AppContext& context);

// The collections tab's list, for the library screen. The context outlives the screens built.
LibraryScreen::CollectionsTabFactory listFactory(AppContext& context);

}  // namespace collections_module
