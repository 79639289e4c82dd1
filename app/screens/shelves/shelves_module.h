#pragma once

// The shelves feature's routes: the shelf browser in the library's shelves tab ("/shelves"
// without "tag") and the management screen ("/shelves-management").

class AppContext;
class Router;

namespace shelves_module {

// Call after the library screen's builders are registered: the shelves tab is added to them.
void install(Router& router, AppContext& context);

}  // namespace shelves_module
