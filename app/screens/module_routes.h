#pragma once

// What the feature modules register their routes with. Each module adds its routes once, with
// the builder of its screen, or the plain page showing the route's title while the screen does
// not exist yet. Routes are matched in the order added: a module adds its literal paths before
// the parameter paths they would also match ("/books/add" before "/books/:id").

#include <QString>

#include "navigation/route_table.h"

namespace module_routes {

// A builder of the plain page of a route not built yet.
RouteBuilder placeholder(const QString& title);
// Checks the route's arguments first (a throwing check fails the build), then the plain page.
RouteBuilder placeholderChecked(const QString& title, std::function<void(const RouteMatch&)> check);

// Adds a route shown inside the shell; without a builder, its plain page.
void shell(RouteTable& table, const char* pattern, const QString& title, RouteRedirect redirect = {},
           RouteBuilder builder = {});
// Adds a full-window route (no navigation shell around it); without a builder, its plain page.
void fullWindow(RouteTable& table, const char* pattern, const QString& title, RouteBuilder builder = {});

}  // namespace module_routes
