#include "screens/settings/settings_module.h"

#include "navigation/router.h"
#include "providers/app_context.h"
#include "providers/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/settings/migration_wizard_screen.h"
#include "screens/settings/operation_log_screen.h"
#include "services/translation_service.h"
#include "utils/guarded_zone.h"
#include "widgets/import/import_actions.h"

namespace settings_module {

void install(Router& router, AppContext& context) {
    using module_routes::shell;
    RouteTable& table = router.table();
    const ThemeProvider* settings = &context.settings();
    AppContext* ctx = &context;
    // The log viewer is behind its module switch, read at navigation time.
    shell(
        table, "/operation-log", QStringLiteral("operation_log_title"),
        [settings](const RouteMatch&) -> std::optional<QString> {
            if (settings->operationLogViewerEnabled()) return std::nullopt;
            return QStringLiteral("/settings");
        },
        [ctx, settings](const RouteMatch&) -> QWidget* {
            OperationLogScreen::Dependencies deps;
            deps.log = &ctx->operationLog();
            deps.navigator = &ctx->shellNavigator();
            deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
            return new OperationLogScreen(std::move(deps));
        });
    shell(table, "/settings", QStringLiteral("nav_settings"));
    shell(table, "/settings/migration-wizard", QStringLiteral("migration_wizard_screen_title"), {},
          [ctx](const RouteMatch&) -> QWidget* {
              ThemeProvider* theme = &ctx->settings();
              MigrationWizardDeps deps;
              deps.theme = theme;
              deps.navigator = &ctx->shellNavigator();
              deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
              deps.importCsv = [imports = ImportActions::servicesOf(*ctx)](QWidget* page) {
                  zone::spawn(ImportActions::importCsv(page, imports));
              };
              return new MigrationWizardScreen(std::move(deps));
          });
}

}  // namespace settings_module
