#pragma once

// Where the collection screens meet the application: the page of one collection on the route
// "/collections/:id", over the context's typed backends.

class AppContext;
class Router;

namespace collections_module {

// Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace collections_module
