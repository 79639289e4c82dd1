#pragma once

// The book's copies screen at "/books/:id/copies".

class AppContext;
class Router;

namespace copies_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace copies_module
