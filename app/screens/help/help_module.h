#pragma once

// The help centre at "/help".

class AppContext;
class Router;

namespace help_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace help_module
