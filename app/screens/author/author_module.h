#pragma once

// The author's page at "/authors/:name".

class AppContext;
class Router;

namespace author_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace author_module
