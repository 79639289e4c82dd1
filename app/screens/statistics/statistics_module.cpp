/*
 * Registers "/statistics" with the router's shell routes; its builder makes a new StatisticsScreen
 * per call and holds a pointer to the context, which must outlive the route.
 */
#include "screens/statistics/statistics_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"
#include "screens/statistics/statistics_screen.h"
#include "state/app_context.h"

namespace statistics_module {

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    module_routes::shell(router.table(), "/statistics", QStringLiteral("library_insights"), {},
                         [ctx](const RouteMatch&) -> QWidget* { return new StatisticsScreen(*ctx); });
}

}  // namespace statistics_module
