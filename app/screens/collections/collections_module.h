#pragma once

// The collections (a plain page until its screen exists) and the page of one collection on
// "/collections/:id", over the context's typed backends.

class AppContext;
class Router;

namespace collections_module {

// Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace collections_module
