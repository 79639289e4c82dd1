/*
 * Fills the given route table by calling each group's registration in turn, which fixes the order
 * of their patterns.
 */
#include "account_route_parts.h"
#include "route_table.h"

namespace core::http {

void registerAccountRoutes(RouteTable& table) {
    registerLendingRoutes(table);
    registerProfileRoutes(table);
    registerGamificationRoutes(table);
    registerGamesRoutes(table);
    registerStatisticsRoutes(table);
    registerAuthRoutes(table);
    registerDataRoutes(table);
}

}  // namespace core::http
