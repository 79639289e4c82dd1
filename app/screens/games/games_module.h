#pragma once

// The games hub and the three games, each behind its module switch.

class AppContext;
class Router;

namespace games_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace games_module
