#pragma once

// Shelf management, full-window at "/shelves-management" (its plain page until its screen exists).

class AppContext;
class Router;

namespace shelves_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace shelves_module
