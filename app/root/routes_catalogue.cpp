// The library, its books and the catalogue tools inside the shell.

#include "models/book.h"
#include "root/app_routes.h"
#include "navigation/route_args.h"

namespace app_routes {

// The literal "/books/add" is registered ahead of "/books/:id" because the table matches in order;
// the other way round, "add" would be taken for a book's id. Keep new literal paths under "/books"
// above the parameter too.
void registerCatalogueRoutes(RouteTable& table, const RouteEnv&) {
    shell(table, "/books", QStringLiteral("library"));
    shell(table, "/books/add", QStringLiteral("add_book_title"));
    shell(table, "/books/:id", QStringLiteral("book_details_title"));
    shell(table, "/books/:id/edit", QStringLiteral("edit_book_title"));
    shell(table, "/books/:id/notes", QStringLiteral("book_notes_title"));
    shell(table, "/books/:id/copies", QStringLiteral("copies_title"));
    shell(table, "/search/external", QStringLiteral("external_search_title"));
}

}  // namespace app_routes
