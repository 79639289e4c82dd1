/*
 * Fills the router's table with the network section's routes: the tabbed network screen, the page
 * of a peer, the searches and the directory catalogue. An entry carries a title key and either a
 * page builder, a redirect or both. Several paths exist only to lead elsewhere, and a redirect
 * that returns no value leaves the path as it is. Builders run on navigation, long after install()
 * has returned.
 */
#include "screens/network/network_module.h"

#include "backends/backends.h"
#include "models/library_relation.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/directory/directory_routes.h"
#include "screens/module_routes.h"
#include "screens/network/network_screen.h"
#include "screens/network/peer_detail_screen.h"
#include "screens/network/search/network_search_screen.h"
#include "screens/network/search_peer_screen.h"
#include "screens/placeholder_page.h"
#include "services/translation_service.h"

namespace network_module {

namespace {

// The loan tabs used to live on the network page.
std::optional<QString> networkToRequests(const RouteMatch& match) {
    // "/network?tab=lent" becomes "/requests?tab=lent". A missing tab is unequal to both names and
    // returns here, so the dereference below always has a value.
    const std::optional<QString> tab = match.queryValue(QStringLiteral("tab"));
    if (tab != QStringLiteral("lent") && tab != QStringLiteral("borrowed")) return std::nullopt;
    return QStringLiteral("/requests?tab=") + *tab;
}

// Only the exact path moves to the Discover tab; "/directory/abc" gets no redirect from this
// function.
std::optional<QString> directoryToDiscover(const RouteMatch& match) {
    if (match.path != QLatin1String("/directory")) return std::nullopt;
    return QStringLiteral("/network?tab=discover");
}

// The page of a library: the relation handed along, else the connected library of the id.
QWidget* peerDetailPage(AppContext& context, const RouteMatch& match) {
    // constData() is an untyped pointer, so the cast is valid only after this exact type check. An
    // extra of another type, or none, falls through to the loader.
    if (match.extra.metaType() == QMetaType::fromType<LibraryRelation>()) {
        return new PeerDetailScreen(context, *static_cast<const LibraryRelation*>(match.extra.constData()));
    }
    // toInt() gives 0 for text that is not a number, so "/peers/abc/details" asks the loader for
    // id 0.
    return new PeerDetailLoader(context, route_args::pathValue(match, QStringLiteral("id")).toInt());
}

}  // namespace

void install(Router& router, AppContext& context) {
    // The builders copy this pointer, so the context must outlive the route table.
    AppContext* ctx = &context;
    using module_routes::shell;
    RouteTable& table = router.table();
    shell(table, "/peer-view", QStringLiteral("peer_view_title"), {}, directory_routes::peerView(context));
    shell(table, "/network", QStringLiteral("nav_network"), networkToRequests,
          [ctx](const RouteMatch& match) -> QWidget* { return new NetworkScreen(*ctx, route_args::networkTab(match)); });
    // This entry has no builder because its redirect answers every match. The target is fixed, so
    // a query on "/p2p" is dropped.
    table.add({.pattern = QStringLiteral("/p2p"), .inShell = true, .title = QStringLiteral("nav_network"),
               .redirect = [](const RouteMatch&) -> std::optional<QString> { return QStringLiteral("/network"); }});
    shell(table, "/peers", QStringLiteral("nav_network"), {}, [ctx](const RouteMatch&) -> QWidget* { return new NetworkScreen(*ctx, 0); });
    // "/peers/:id/books" is the peer catalogue module's.
    // The page goes by the id in the path, with or without the relation handed along.
    shell(table, "/peers/:id/details", QStringLiteral("peer_details_title"), {},
          [ctx](const RouteMatch& match) -> QWidget* { return peerDetailPage(*ctx, match); });
    // Two segments, so it cannot clash with the three of "/peers/:id/details"; a plain
    // "/peers/:id" route would also match it.
    shell(table, "/peers/search", QStringLiteral("find_library_title"), {},
          [ctx](const RouteMatch&) -> QWidget* { return new SearchPeerScreen(*ctx); });
    shell(table, "/directory", QStringLiteral("nav_network"), directoryToDiscover);
    shell(table, "/directory/:nodeId", QStringLiteral("directory_catalog_title"), {}, directory_routes::libraryCatalog(context));
    shell(table, "/network-search", QStringLiteral("network_search_title"), {}, [ctx](const RouteMatch&) -> QWidget* {
        // The locale goes in as a function and not as a value, so the lookup can ask for the
        // current one. The other dependencies are plain pointers into the context, which keeps
        // owning them.
        ThemeProvider* settings = &ctx->settings();
        NetworkSearchScreen::Dependencies deps;
        deps.peers = &ctx->backends().peers();
        deps.catalogues = &ctx->backends().peerCatalogues();
        deps.lending = &ctx->backends().lending();
        deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
        deps.hub = &ctx->hubDirectory();
        return new NetworkSearchScreen(std::move(deps));
    });
}

}  // namespace network_module
