/*
 * Registers the "/animations-test" route with a builder that makes a new AnimationsTestScreen each
 * time it runs.
 */
#include "screens/dev_screens/dev_screens_module.h"

#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/dev_screens/animations_test_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"

namespace dev_screens_module {

void install(Router& router, AppContext& context) {
    const ThemeProvider* settings = &context.settings();
    module_routes::shell(router.table(), "/animations-test", QStringLiteral("animations_test_title"), {},
                         [settings](const RouteMatch&) -> QWidget* {
                             // The builder keeps the settings pointer, not the context reference.
                             // The lookup gets a function rather than a fixed locale, so it can
                             // ask for the current one.
                             return new AnimationsTestScreen(
                                 {.settings = settings,
                                  .translate = TranslationService::lookupFor([settings] { return settings->locale(); })});
                         });
}

}  // namespace dev_screens_module
