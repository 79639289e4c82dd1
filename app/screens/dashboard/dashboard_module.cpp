/*
 * Registers two shell routes in the router's table: the dashboard, with a builder that makes a new
 * screen on the tab the matched route asks for, and the recommendations, with no more than a
 * title.
 */
#include "screens/dashboard/dashboard_module.h"

#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/module_routes.h"

namespace dashboard_module {

void install(Router& router, AppContext& context) {
    using module_routes::shell;
    RouteTable& table = router.table();
    AppContext* ctx = &context;
    shell(table, "/dashboard", QStringLiteral("dashboard"), {}, [ctx](const RouteMatch& match) -> QWidget* {
        return new DashboardScreen(*ctx, route_args::dashboardTab(match));
    });
    shell(table, "/recommendations", QStringLiteral("recommendations_title"));
}

}  // namespace dashboard_module
