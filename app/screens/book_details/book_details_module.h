#pragma once

// The book's page at "/books/:id".

class AppContext;
class Router;

namespace book_details_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace book_details_module
