#include "catalog_route_parts.h"
#include "route_table.h"

namespace core::http {

void registerCatalogRoutes(RouteTable& table) {
    // Shelves, copies and notes first: "/api/books/tags" and "/api/books/{id}/copies" must be tried
    // before "/api/books/{id}".
    registerShelfRoutes(table);
    registerCopyRoutes(table);
    registerNoteRoutes(table);
    registerBookRoutes(table);
    registerCollectionRoutes(table);
    registerSearchRoutes(table);
}

}  // namespace core::http
