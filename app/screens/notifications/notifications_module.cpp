#include "screens/notifications/notifications_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace notifications_module {

void install(Router& router, AppContext&) {
    module_routes::shell(router.table(), "/notifications", QStringLiteral("notifications_title"));
}

}  // namespace notifications_module
