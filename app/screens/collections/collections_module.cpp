#include "screens/collections/collections_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace collections_module {

void install(Router& router, AppContext&) {
    module_routes::shell(router.table(), "/collections", QStringLiteral("collections"));
    // Reached from a tile, a link or a retry alike: the page goes by the id in the path.
    module_routes::shell(router.table(), "/collections/:id", QStringLiteral("collection_title"));
}

}  // namespace collections_module
