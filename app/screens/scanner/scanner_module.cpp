#include "screens/scanner/scanner_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace scanner_module {

void install(Router& router, AppContext&) {
    module_routes::fullWindow(router.table(), "/scan-qr", QStringLiteral("Scan a QR code"));
    module_routes::shell(router.table(), "/scan", QStringLiteral("scan_isbn_title"));
}

}  // namespace scanner_module
