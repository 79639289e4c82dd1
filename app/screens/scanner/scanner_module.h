#pragma once

// The camera scanners: the invitation QR code (full-window) and the ISBN barcode (plain pages
// until their screens exist).

class AppContext;
class Router;

namespace scanner_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace scanner_module
