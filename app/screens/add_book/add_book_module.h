#pragma once

// The add-book screen at "/books/add".

class AppContext;
class Router;

namespace add_book_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace add_book_module
