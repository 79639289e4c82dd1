/*
 * Registers the page for a peer's books and, for each match of its route, assembles what that page
 * works with. Nothing is built at install time: the handler turns the match into plain inputs,
 * gathers backends, settings and hub from the context, and hands both bundles to a new screen.
 * Most dependencies are callbacks, so the screen reaches the hub and the locale through them.
 */
#include "screens/peer_catalogue/peer_catalogue_module.h"

#include "backends/backends.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/peer_catalogue/peer_book_list_screen.h"
#include "screens/peer_catalogue/peer_book_services.h"
#include "services/translation_service.h"
#include "utils/guarded_zone.h"

namespace peer_catalogue_module {

void install(Router& router, AppContext& context) {
    // The handler runs after install has returned, so it keeps the context's address by value.
    AppContext* ctx = &context;
    module_routes::shell(router.table(), "/peers/:id/books", QStringLiteral("peer_library_title"), {},
                         [ctx](const RouteMatch& match) -> QWidget* {
                             const route_args::PeerBookListArgs args = route_args::peerBookListArgs(match);
                             // Filled by position: the order here must follow the member order of
                             // PeerCatalogueInputs, since a swap of two strings would still
                             // compile.
                             PeerCatalogueInputs inputs{args.id, args.name, args.url, args.hasRelayCredentials,
                                                        args.nodeId, args.caption, args.initialSearch};
                             Backends& backends = ctx->backends();
                             ThemeProvider* settings = &ctx->settings();
                             HubDirectoryProvider* hub = &ctx->hubDirectory();
                             PeerBookListScreen::Dependencies deps;
                             deps.roads.emplace(PeerCatalogueRoads::of(backends));
                             deps.services = std::make_unique<AppPeerBookServices>(backends.peerRequests(), backends.lending(),
                                                                                   backends.catalogue(), hub);
                             deps.settings = settings;
                             deps.navigator = &ctx->shellNavigator();
                             // The locale goes in as a function, so each call reads the setting as
                             // it is then.
                             deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
                             deps.engine = PeerCatalogueEngine::applicationDependencies(settings);
                             deps.hubEnabled = [hub] { return hub->hubEnabled(); };
                             deps.loadContactCard = [hub](QString nodeId) { return hub->contact().loadContactCardFor(nodeId); };
                             // The refresh is spawned and not awaited; the caller gets no result
                             // back.
                             deps.refreshName = [hub](QString nodeId) { zone::spawn(hub->listing().refreshName(nodeId)); };
                             return new PeerBookListScreen(std::move(inputs), std::move(deps));
                         });
}

}  // namespace peer_catalogue_module
