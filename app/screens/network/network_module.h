#pragma once

// The network page, the peers, the directory, the network search and the peer view (plain pages
// until their screens exist).

class AppContext;
class Router;

namespace network_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace network_module
