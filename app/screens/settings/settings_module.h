#pragma once

// The settings, the migration wizard and the operation log behind its switch (plain pages
// until their screens exist).

class AppContext;
class Router;

namespace settings_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace settings_module
