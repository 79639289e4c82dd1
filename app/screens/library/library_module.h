#pragma once

// The library at "/books", its shelves tab at "/shelves" and its collections tab at
// "/collections": one screen, kept across tab and query changes.

class AppContext;
class Router;

namespace library_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace library_module
