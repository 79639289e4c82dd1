/*
 * Connects the route "/authors/:name" to the page that serves it. The builder handed to the route
 * table runs when a page is needed, long after install() has returned, so it captures pointers and
 * reads the context then.
 */
#include "screens/author/author_module.h"

#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/author/author_screen.h"
#include "screens/module_routes.h"
#include "screens/notes/book_reader_extras.h"
#include "services/translation_service.h"

namespace author_module {

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    // Fetched once here and shared by the pages built later, while the other dependencies are read
    // from the context at each build.
    RecommendationProvider* recommendations = &BookReaderExtras::of(router, context).recommendations();
    module_routes::shell(router.table(), "/authors/:name", QStringLiteral("author_title"), {},
                         [ctx, recommendations](const RouteMatch& match) -> QWidget* {
                             const ThemeProvider* theme = &ctx->settings();
                             AuthorScreen::Dependencies deps;
                             deps.books = &ctx->books();
                             deps.recommendations = recommendations;
                             deps.theme = theme;
                             deps.navigator = &ctx->shellNavigator();
                             // The locale goes in as a function, not as a fixed value.
                             deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
                             return new AuthorScreen(route_args::pathValue(match, QStringLiteral("name")), std::move(deps));
                         });
}

}  // namespace author_module
