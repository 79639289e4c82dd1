/*
 * Builds the directory's pages for the router. Each builder keeps a pointer to the application
 * context and collects the page's providers and backends from it only when its route is matched,
 * so the context has to outlive the builders. The pages are created without a parent, which leaves
 * it to the caller to place them in a widget tree.
 */
#include "screens/directory/directory_routes.h"

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "navigation/route_args.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/directory/library_catalog_screen.h"
#include "screens/directory/peer_view/peer_view_screen.h"
#include "services/translation_service.h"

namespace directory_routes {

RouteBuilder libraryCatalog(AppContext& context) {
    AppContext* ctx = &context;
    return [ctx](const RouteMatch& match) -> QWidget* {
        ThemeProvider* settings = &ctx->settings();
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        BookRefreshNotifier* refresh = &ctx->bookRefresh();
        LibraryCatalogScreen::Dependencies deps;
        deps.hubDirectory = &ctx->backends().hubDirectory();
        deps.catalogue = &ctx->backends().catalogue();
        deps.hub = hub;
        deps.settings = settings;
        deps.navigator = &ctx->shellNavigator();
        deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
        deps.languageCode = [settings] { return settings->locale().languageCode(); };
        // Holds the two providers and not the page, so a book sheet can still call it after the
        // page is gone. Both providers must therefore live longer than either.
        deps.booksChanged = [hub, refresh] {
            refresh->refresh();
            hub->markCatalogDirtyAndSync();
        };
        return new LibraryCatalogScreen(route_args::directoryNodeId(match), std::move(deps));
    };
}

RouteBuilder peerView(AppContext& context) {
    AppContext* ctx = &context;
    return [ctx](const RouteMatch&) -> QWidget* {
        ThemeProvider* settings = &ctx->settings();
        PeerViewScreen::Dependencies deps;
        deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
        deps.navigator = &ctx->shellNavigator();
        return new PeerViewScreen(std::move(deps));
    };
}

}  // namespace directory_routes
