#pragma once

// The scanners: the ISBN scan screen (typed, pasted or read by a USB barcode reader; single or
// batch) and the invitation QR code (camera or image file, full-window).

class AppContext;
class Router;

namespace scanner_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace scanner_module
