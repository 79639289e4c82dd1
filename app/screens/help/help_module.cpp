/*
 * Registers the "/help" page, whose builder creates a help screen from the optional "topic" in the
 * address and the application's settings.
 */
#include "screens/help/help_module.h"

#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/help/help_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"

namespace help_module {

void install(Router& router, AppContext& context) {
    // The builder keeps this pointer, and the translation lookup gets a function that reads the
    // locale from it, not a locale fixed at registration.
    const ThemeProvider* settings = &context.settings();
    module_routes::shell(router.table(), "/help", QStringLiteral("help_title"), {}, [settings](const RouteMatch& match) -> QWidget* {
        return new HelpScreen(match.queryValue(QStringLiteral("topic")),
                              {.settings = settings,
                               .translate = TranslationService::lookupFor([settings] { return settings->locale(); }),
                               .navigator = nullptr});
    });
}

}  // namespace help_module
