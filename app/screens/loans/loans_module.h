#pragma once

// Loans: the loans screen at "/requests" (tabs "requests", "lent", "borrowed").

class AppContext;
class Router;

namespace loans_module {

// Adds the module's route to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace loans_module
