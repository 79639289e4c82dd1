#include "route_table.h"

namespace core::http {

void registerAccountRoutes(RouteTable&) {}

}  // namespace core::http
