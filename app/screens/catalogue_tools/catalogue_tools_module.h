#pragma once

// The catalogue's tools: the duplicate books (full-window) and the library's completeness with
// its metadata-fill runs (in the shell).

class AppContext;
class Router;

namespace catalogue_tools_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace catalogue_tools_module
