#pragma once

// The settings page with its registered sections, the migration wizard and the operation log
// behind its switch (a plain page until its screen exists).

class AppContext;
class Router;
class SettingsSectionRegistry;

namespace settings_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

// The settings page's sections, in page order.
SettingsSectionRegistry sections();

}  // namespace settings_module
