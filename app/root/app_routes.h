#pragma once

// The application's route table, registered per subsystem. Every route starts with a plain page
// showing its title; a subsystem's screen takes its place with RouteTable::setBuilder (or
// Router::table().setBuilder) without touching the other routes.

#include <QString>

#include "navigation/route_table.h"

class ThemeProvider;
class Router;

namespace app_routes {

struct RouteEnv {
    // The module switches the route redirects read; must outlive the table.
    const ThemeProvider* settings = nullptr;
};

// Registration of each subsystem's routes, in the table's match order.
void registerFullWindowRoutes(RouteTable& table, const RouteEnv& env);
void registerDashboardAndGameRoutes(RouteTable& table, const RouteEnv& env);
void registerCatalogueRoutes(RouteTable& table, const RouteEnv& env);
void registerNetworkRoutes(RouteTable& table, const RouteEnv& env);
void registerSettingsAndHelpRoutes(RouteTable& table, const RouteEnv& env);

RouteTable buildAppRouteTable(const RouteEnv& env);

// A builder of the plain page of a route not built yet.
RouteBuilder placeholder(const QString& title);
// Checks the route's arguments first (a throwing check fails the build), then the plain page.
RouteBuilder placeholderChecked(const QString& title, std::function<void(const RouteMatch&)> check);

// Adds a route shown inside the shell; without a builder, its plain page.
void shell(RouteTable& table, const char* pattern, const QString& title, RouteRedirect redirect = {},
           RouteBuilder builder = {});

}  // namespace app_routes
