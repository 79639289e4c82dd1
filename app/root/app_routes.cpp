/*
 * Builds the application's route table by letting five registration functions add to one table in
 * turn, and supplies the helpers they use to fill in entries.
 */
#include "app_routes.h"

#include "screens/placeholder_page.h"

namespace app_routes {

// The title is captured by value because the builder runs later, when a route is matched and the
// caller's string may be gone.
RouteBuilder placeholder(const QString& title) {
    return [title](const RouteMatch& match) -> QWidget* { return new PlaceholderPage(title, match.location); };
}

// The check must be a callable function, since an empty one throws when invoked. It runs before
// the page is allocated, so a throw leaves no widget behind.
RouteBuilder placeholderChecked(const QString& title, std::function<void(const RouteMatch&)> check) {
    return [title, check = std::move(check)](const RouteMatch& match) -> QWidget* {
        check(match);
        return new PlaceholderPage(title, match.location);
    };
}

void shell(RouteTable& table, const char* pattern, const QString& title, RouteRedirect redirect, RouteBuilder builder) {
    table.add({.pattern = QLatin1String(pattern), .inShell = true, .title = title, .redirect = std::move(redirect),
               .builder = builder ? std::move(builder) : placeholder(title)});
}

RouteTable buildAppRouteTable(const RouteEnv& env) {
    RouteTable table;
    registerFullWindowRoutes(table, env);
    registerDashboardAndGameRoutes(table, env);
    registerCatalogueRoutes(table, env);
    registerNetworkRoutes(table, env);
    registerSettingsAndHelpRoutes(table, env);
    return table;
}

}  // namespace app_routes
