#include "route_table.h"

namespace core::http {

void registerAllRoutes(RouteTable& table) {
    registerHealthRoutes(table);
}

}  // namespace core::http
