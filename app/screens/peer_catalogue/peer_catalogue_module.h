#pragma once

// A connected library's catalogue: the route "/peers/:id/books" and its page.

class AppContext;
class Router;

namespace peer_catalogue_module {

// Adds the module's route to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace peer_catalogue_module
