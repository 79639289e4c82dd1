#pragma once

// The builders of the directory's pages, for the network module that registers their routes.

#include "navigation/route_table.h"

class AppContext;

namespace directory_routes {

// "/directory/:nodeId": a directory library's catalogue.
RouteBuilder libraryCatalog(AppContext& context);
// "/peer-view": the own catalogue as other libraries see it.
RouteBuilder peerView(AppContext& context);

}  // namespace directory_routes
