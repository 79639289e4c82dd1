#pragma once

// Contacts and loans: the contact pages and the loan requests (plain pages until their screens
// exist).

class AppContext;
class Router;

namespace lending_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace lending_module
