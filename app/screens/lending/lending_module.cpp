#include "screens/lending/lending_module.h"

#include "navigation/router.h"
#include "screens/module_routes.h"

namespace lending_module {

void install(Router& router, AppContext&) {
    using module_routes::shell;
    RouteTable& table = router.table();
    shell(table, "/network/contact/:id", QStringLiteral("contact_details_title"));
    // The contacts list lives on the network page; the pages below it stay.
    shell(table, "/contacts", QStringLiteral("nav_network"), [](const RouteMatch& match) -> std::optional<QString> {
        if (match.path != QLatin1String("/contacts")) return std::nullopt;
        return QStringLiteral("/network");
    });
    shell(table, "/contacts/add", QStringLiteral("add_contact_title"));
    shell(table, "/contacts/:id", QStringLiteral("contact_details_title"));
}

}  // namespace lending_module
