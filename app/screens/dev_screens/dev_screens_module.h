#pragma once

// The developer's animations page at "/animations-test".

class AppContext;
class Router;

namespace dev_screens_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace dev_screens_module
