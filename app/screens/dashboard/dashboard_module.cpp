#include "screens/dashboard/dashboard_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace dashboard_module {

void install(Router& router, AppContext&) {
    using module_routes::shell;
    RouteTable& table = router.table();
    shell(table, "/dashboard", QStringLiteral("dashboard"));
    shell(table, "/recommendations", QStringLiteral("recommendations_title"));
    shell(table, "/statistics", QStringLiteral("library_insights"));
}

}  // namespace dashboard_module
