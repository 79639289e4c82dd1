/*
 * Registers the "/feedback" route, whose builder makes a new FeedbackScreen for a route match and
 * hands it the theme settings and a translation lookup.
 */
#include "screens/feedback/feedback_module.h"

#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"

namespace feedback_module {

void install(Router& router, AppContext& context) {
    // The route's builder keeps this pointer by value, since it can run after install has
    // returned.
    const ThemeProvider* settings = &context.settings();
    module_routes::shell(router.table(), "/feedback", QStringLiteral("feedback_title"), {}, [settings](const RouteMatch&) -> QWidget* {
        FeedbackScreen::Dependencies deps;
        deps.settings = settings;
        deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
        return new FeedbackScreen(std::move(deps));
    });
}

}  // namespace feedback_module
