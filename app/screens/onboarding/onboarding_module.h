#pragma once

// The tour of the first start, full-window at "/onboarding".

class AppContext;
class Router;

namespace onboarding_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace onboarding_module
