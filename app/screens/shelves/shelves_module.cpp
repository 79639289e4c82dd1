/*
 * Connects the shelf screens to the application: it gathers their dependencies from the context
 * and offers a factory for the browser inside the library screen and a route for the management
 * page. Both collect the dependencies when a page is built, not when they are set up, and hold
 * only a pointer to the context.
 */
#include "screens/shelves/shelves_module.h"

#include "backends/backends.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "screens/shelves/shelf_management_screen.h"
#include "screens/shelves/shelves_screen.h"
#include "services/translation_service.h"
#include "widgets/shell/shell_navigator.h"

namespace shelves_module {

namespace {

ShelvesScreenDeps shelvesDeps(AppContext& context) {
    ShelvesScreenDeps deps;
    ShellNavigator* navigator = &context.shellNavigator();
    deps.tags = &context.tags();
    deps.ownership = &context.ownershipPreferences();
    deps.theme = &context.settings();
    deps.bookRefresh = &context.bookRefresh();
    deps.navigator = navigator;
    const ThemeProvider* theme = &context.settings();
    // Takes a getter instead of a locale value, so that lookups can follow a language change made
    // after the page is built.
    deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    // Reads deps.translate, so the lookup has to be assigned first.
    deps.quickActionsSheet = QuickActionsSheet::factory(
        {.navigator = navigator, .catalogue = &context.backends().catalogue(), .translate = deps.translate});
    return deps;
}

}  // namespace

LibraryScreen::ShelvesBrowserFactory browserFactory(AppContext& context) {
    AppContext* ctx = &context;
    return [ctx](RefreshTrigger* changes, QWidget* parent) -> QWidget* {
        return new ShelvesScreen(shelvesDeps(*ctx), changes, parent);
    };
}

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    module_routes::fullWindow(router.table(), "/shelves-management", QStringLiteral("Manage shelves"),
                              [ctx](const RouteMatch&) -> QWidget* { return new ShelfManagementScreen(shelvesDeps(*ctx)); });
}

}  // namespace shelves_module
