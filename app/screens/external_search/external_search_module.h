#pragma once

// The external search of the public book services ("/search/external").

class AppContext;
class Router;

namespace external_search_module {

// Adds the module's route to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace external_search_module
