#pragma once

// Account sync and its steps (full-window): the sign-up and the passphrase change; the account
// screen, joining, pairing and the profile stay plain pages until their screens exist.

class AppContext;
class Router;

namespace account_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace account_module
