#pragma once

// Loans: the loan requests (a plain page until its screen exists); the contacts have a module
// of their own.

class AppContext;
class Router;

namespace lending_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace lending_module
