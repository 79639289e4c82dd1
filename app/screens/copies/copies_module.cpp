/*
 * Registers the copies page in the router's table, with a builder that creates a new screen for
 * each call and wires it to the repository, settings, navigator and translations of the
 * application context.
 */
#include "screens/copies/copies_module.h"

#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/copies/book_copies_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"

namespace copies_module {

void install(Router& router, AppContext& context) {
    // The builder runs after install() has returned, so it captures this pointer by value.
    AppContext* ctx = &context;
    module_routes::shell(router.table(), "/books/:id/copies", QStringLiteral("copies_title"), {},
                         [ctx](const RouteMatch& match) -> QWidget* {
                             const ThemeProvider* theme = &ctx->settings();
                             BookCopiesScreen::Dependencies deps;
                             deps.copies = &ctx->copies();
                             deps.theme = theme;
                             deps.navigator = &ctx->shellNavigator();
                             // The locale is handed over as a function, not as a value fixed here.
                             // The prompts stay unset, so the screen uses its own dialogs.
                             deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
                             return new BookCopiesScreen(route_args::pathValue(match, QStringLiteral("id")),
                                                         route_args::bookCopiesTitle(match), std::move(deps));
                         });
}

}  // namespace copies_module
