#pragma once

// Where the edit-book screen meets the application: it takes the place of the "/books/:id/edit"
// route's plain page, over the root's repositories and services.

class AppContext;
class Router;
class ShellNavigator;

namespace edit_book_route {

// Router, context and navigator outlive the pages built.
void install(Router& router, AppContext& context, ShellNavigator& navigator);

}  // namespace edit_book_route
