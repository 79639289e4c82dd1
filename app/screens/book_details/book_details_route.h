#pragma once

// Where the book's page meets the application: it takes the place of the "/books/:id" route's
// plain page, over the root's repositories and services.

class AppContext;
class Router;
class ShellNavigator;

namespace book_details_route {

// Router, context and navigator outlive the pages built.
void install(Router& router, AppContext& context, ShellNavigator& navigator);

}  // namespace book_details_route
