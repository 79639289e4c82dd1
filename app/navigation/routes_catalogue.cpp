// The library, its books and the catalogue tools inside the shell.

#include "models/book.h"
#include "navigation/app_routes.h"
#include "navigation/route_args.h"

namespace app_routes {

namespace {

// Without a builder the page is a placeholder made from the title, which also serves as the
// route's own title.
void shell(RouteTable& table, const char* pattern, const QString& title, RouteBuilder builder = {}) {
    table.add({.pattern = QLatin1String(pattern), .inShell = true, .title = title,
               .builder = builder ? std::move(builder) : placeholder(title)});
}

}  // namespace

void registerCatalogueRoutes(RouteTable& table, const RouteEnv&) {
    shell(table, "/books", QStringLiteral("Library"));
    shell(table, "/books/add", QStringLiteral("Add a book"));
    shell(table, "/books/:id", QStringLiteral("Book details"));
    // The value of requiredBookForEdit is dropped; the call is made for its check. An exception
    // that leaves a builder is caught in Router::buildScreen, which then shows the failure page,
    // or NotFoundPage when no factory is set.
    shell(table, "/books/:id/edit", QStringLiteral("Edit book"),
          placeholderChecked(QStringLiteral("Edit book"), [](const RouteMatch& m) { route_args::requiredBookForEdit(m); }));
    shell(table, "/books/:id/notes", QStringLiteral("Book notes"));
    shell(table, "/books/:id/copies", QStringLiteral("Copies"));
    shell(table, "/search/external", QStringLiteral("Search book services"));
}

}  // namespace app_routes
