#include "screens/settings/settings_module.h"

#include "backends/backends.h"
#include "navigation/router.h"
#include "platform/http_types.h"
#include "providers/app_context.h"
#include "providers/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/settings/appearance_section.h"
#include "screens/settings/bookshops_section.h"
#include "screens/settings/migration_wizard_screen.h"
#include "screens/settings/operation_log_screen.h"
#include "screens/settings/search_sources_section.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_sections.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "utils/app_version.h"
#include "utils/guarded_zone.h"
#include "widgets/import/import_actions.h"

namespace settings_module {

namespace {

QCoro::Task<std::optional<QJsonObject>> settingsUserInfo(ApiService& api) {
    const HttpResponse me = co_await api.getMe();
    if (me.statusCode != 200 || !me.body || !me.body->isObject()) co_return std::nullopt;
    co_return me.body->toObject();
}

QWidget* buildSettingsScreen(AppContext& ctx, const SettingsSectionRegistry& registry, const RouteMatch& match) {
    ThemeProvider* theme = &ctx.settings();
    SettingsScreenDeps deps;
    deps.services.settings = theme;
    deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.services.searchSettings = &ctx.backends().settings();
    deps.services.navigator = &ctx.shellNavigator();
    deps.sections = &registry;
    ApiService* api = &ctx.api();
    deps.loadUserInfo = [api] { return settingsUserInfo(*api); };
    AuthService* auth = &ctx.auth();
    deps.logout = [auth] { return auth->logout(); };
    deps.versionName = app_version::name();
    return new SettingsScreen(std::move(deps), match.queryValue(QStringLiteral("focus")));
}

}  // namespace

SettingsSectionRegistry sections() {
    SettingsSectionRegistry registry;
    registry.add(appearance_section::section());
    registry.add(search_sources_section::section());
    registry.add(bookshops_section::section());
    return registry;
}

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
    auto registry = std::make_shared<const SettingsSectionRegistry>(sections());
    shell(table, "/settings", QStringLiteral("nav_settings"), {}, [ctx, registry](const RouteMatch& match) -> QWidget* {
        return buildSettingsScreen(*ctx, *registry, match);
    });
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
