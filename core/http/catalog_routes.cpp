#include "route_table.h"

namespace core::http {

void registerCatalogRoutes(RouteTable&) {}

}  // namespace core::http
