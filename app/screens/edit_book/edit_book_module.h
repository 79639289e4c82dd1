#pragma once

// The edit-book screen at "/books/:id/edit".

class AppContext;
class Router;

namespace edit_book_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace edit_book_module
