/*
 * Registers the import page's route with a builder that makes a new page for each call, wired to
 * the context's backends and translations. The route table keeps the builder after install
 * returns, so it holds the context by pointer.
 */
#include "screens/shared_lists/shared_lists_module.h"

#include "backends/backends.h"
#include "backends/collections_backend.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/shared_lists/import_shared_list_screen.h"
#include "services/translation_service.h"

namespace shared_lists_module {

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    auto page = [ctx](const RouteMatch&) -> QWidget* {
        const ThemeProvider* theme = &ctx->settings();
        ImportSharedListScreen::Dependencies deps;
        deps.catalogue = &ctx->backends().catalogue();
        deps.collections = &ctx->backends().collections();
        // The locale is read through the theme inside the lambda, at lookup time, so a page
        // already built follows a change of language.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.languageCode = [theme] { return theme->locale().languageCode(); };
        return new ImportSharedListScreen(std::move(deps));
    };
    module_routes::shell(router.table(), "/shared-lists/import", QStringLiteral("import_shared_list"), {}, std::move(page));
}

}  // namespace shared_lists_module
