#include "screens/shelves/shelves_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace shelves_module {

void install(Router& router, AppContext&) {
    module_routes::fullWindow(router.table(), "/shelves-management", QStringLiteral("Manage shelves"));
}

}  // namespace shelves_module
