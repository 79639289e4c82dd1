#pragma once

class AppContext;
class Router;

// The statistics page at "/statistics".
namespace statistics_module {

void install(Router& router, AppContext& context);

}  // namespace statistics_module
