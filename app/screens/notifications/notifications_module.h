#pragma once

// The notifications screen.

class AppContext;
class Router;

namespace notifications_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace notifications_module
