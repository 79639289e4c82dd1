#pragma once

// The book's notes screen at "/books/:id/notes".

class AppContext;
class Router;

namespace notes_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace notes_module
