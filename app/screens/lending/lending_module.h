#pragma once

// Lending: the pages that record a book borrowed from a contact and the sale of a copy. The
// loans screen and the contacts have modules of their own.

class AppContext;
class Router;

namespace lending_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace lending_module
