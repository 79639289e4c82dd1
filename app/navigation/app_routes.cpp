/*
 * Builds the application's route table from its groups of routes, and supplies builders that show
 * a placeholder page for a location.
 */
#include "app_routes.h"

#include "screens/placeholder_page.h"

namespace app_routes {

RouteBuilder placeholder(const QString& title) {
    return [title](const RouteMatch& match) -> QWidget* { return new PlaceholderPage(title, match.location); };
}

RouteBuilder placeholderChecked(const QString& title, std::function<void(const RouteMatch&)> check) {
    return [title, check = std::move(check)](const RouteMatch& match) -> QWidget* {
        // Runs before the page is created, so a check that throws leaves no widget behind.
        check(match);
        return new PlaceholderPage(title, match.location);
    };
}

RouteTable buildAppRouteTable(const RouteEnv& env) {
    RouteTable table;
    // The table takes the first matching route, so an earlier group wins over a later one.
    registerFullWindowRoutes(table, env);
    registerDashboardAndGameRoutes(table, env);
    registerCatalogueRoutes(table, env);
    registerNetworkRoutes(table, env);
    registerSettingsAndHelpRoutes(table, env);
    return table;
}

}  // namespace app_routes
