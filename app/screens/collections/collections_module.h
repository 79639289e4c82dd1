#pragma once

// The collections and a collection's page (plain pages until their screens exist).

class AppContext;
class Router;

namespace collections_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace collections_module
