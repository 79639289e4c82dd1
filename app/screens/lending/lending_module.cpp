#include "screens/lending/lending_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace lending_module {

void install(Router& router, AppContext&) {
    using module_routes::shell;
    RouteTable& table = router.table();
    shell(table, "/requests", QStringLiteral("loans_menu"));
}

}  // namespace lending_module
