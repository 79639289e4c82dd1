/*
 * Registers the notifications page as a shell route and builds the screen from the application
 * context each time the route asks for its page.
 */
#include "screens/notifications/notifications_module.h"

#include "backends/backends.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/notifications/notifications_screen.h"
#include "services/translation_service.h"

namespace notifications_module {

void install(Router& router, AppContext& context) {
    // The builder runs after this function has returned, so it holds a pointer to the context and
    // fetches the services only then.
    AppContext* ctx = &context;
    module_routes::shell(router.table(), "/notifications", QStringLiteral("notifications_title"), {},
                         [ctx](const RouteMatch&) -> QWidget* {
                             ThemeProvider* settings = &ctx->settings();
                             NotificationsScreen::Dependencies deps;
                             deps.notifications = &ctx->notifications();
                             deps.settings = settings;
                             deps.navigator = &ctx->shellNavigator();
                             // The locale is handed over as a function, not a value, so that the
                             // lookup can ask for the current one.
                             deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
                             deps.peers = &ctx->backends().peers();
                             return new NotificationsScreen(std::move(deps));
                         });
}

}  // namespace notifications_module
