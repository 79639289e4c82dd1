// Settings, the directory, help and the remaining pages inside the shell.

#include "root/app_routes.h"
#include "screens/help/help_routes.h"

namespace app_routes {

void registerSettingsAndHelpRoutes(RouteTable& table, const RouteEnv& env) {
    shell(table, "/settings", QStringLiteral("nav_settings"));
    shell(table, "/settings/migration-wizard", QStringLiteral("migration_wizard_screen_title"));
    shell(table, "/directory", QStringLiteral("nav_network"), [](const RouteMatch& match) -> std::optional<QString> {
        if (match.path != QLatin1String("/directory")) return std::nullopt;
        return QStringLiteral("/network?tab=discover");
    });
    shell(table, "/directory/:nodeId", QStringLiteral("directory_catalog_title"));
    shell(table, "/notifications", QStringLiteral("notifications_title"));
    shell(table, "/help", QStringLiteral("help_title"), {}, help_routes::helpCentre(env.settings));
    shell(table, "/animations-test", QStringLiteral("animations_test_title"), {}, help_routes::animationsTest(env.settings));
    shell(table, "/network-search", QStringLiteral("network_search_title"));
    shell(table, "/shelves", QStringLiteral("shelves"));
    shell(table, "/feedback", QStringLiteral("feedback_title"), {}, help_routes::feedback(env.settings));
    shell(table, "/collections", QStringLiteral("collections"));
    // Reached from a tile, a link or a retry alike: the page goes by the id in the path.
    shell(table, "/collections/:id", QStringLiteral("collection_title"));
}

}  // namespace app_routes
