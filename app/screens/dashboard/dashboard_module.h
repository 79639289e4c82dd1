#pragma once

// The home dashboard, and the library's insights and the recommendations (plain pages until their
// screens exist).

class AppContext;
class Router;

namespace dashboard_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace dashboard_module
