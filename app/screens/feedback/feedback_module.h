#pragma once

// The feedback form at "/feedback".

class AppContext;
class Router;

namespace feedback_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace feedback_module
