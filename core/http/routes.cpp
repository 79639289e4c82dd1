/*
 * Fills one table by passing it to each domain's register function in turn; routes appended
 * through add() keep this call order.
 */
#include "route_table.h"

namespace core::http {

void registerAllRoutes(RouteTable& table) {
    registerHealthRoutes(table);
    registerCatalogRoutes(table);
    registerAccountRoutes(table);
    registerPeerRoutes(table);
    registerImportRoutes(table);
    registerPeerCatalogRoutes(table);
    registerRelayRoutes(table);
    registerBorrowRoutes(table);
    registerCoverProxyRoutes(table);
    registerRecommendationRoutes(table);
}

}  // namespace core::http
