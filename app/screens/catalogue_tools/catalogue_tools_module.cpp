#include "screens/catalogue_tools/catalogue_tools_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace catalogue_tools_module {

void install(Router& router, AppContext&) {
    RouteTable& table = router.table();
    module_routes::fullWindow(table, "/duplicate-books", QStringLiteral("Duplicate books"));
    module_routes::shell(table, "/library-completeness", QStringLiteral("completeness_title"));
}

}  // namespace catalogue_tools_module
