#include "screens/account/account_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace account_module {

void install(Router& router, AppContext&) {
    using module_routes::fullWindow;
    RouteTable& table = router.table();
    fullWindow(table, "/account-sync", QStringLiteral("Account sync"));
    fullWindow(table, "/account-sync/create", QStringLiteral("Create an account"));
    fullWindow(table, "/account-sync/join", QStringLiteral("Join an account"));
    fullWindow(table, "/account-sync/change-passphrase", QStringLiteral("Change passphrase"));
    fullWindow(table, "/account-sync/add-device", QStringLiteral("Add a device"));
    fullWindow(table, "/account-sync/pair", QStringLiteral("Pair this device"));
    fullWindow(table, "/account-sync/scan", QStringLiteral("Scan the pairing code"));
    module_routes::shell(table, "/profile", QStringLiteral("profile"));
}

}  // namespace account_module
