#pragma once

// The page that imports a shared list as a new collection ("/shared-lists/import"), over the
// context's typed backends. Pushed, it answers true once a collection was made.

class AppContext;
class Router;

namespace shared_lists_module {

// Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace shared_lists_module
