// The network, contacts, loans, peers and the directory inside the shell.

#include "root/app_routes.h"
#include "navigation/route_args.h"

namespace app_routes {

namespace {

// The loan tabs used to live on the network page.
std::optional<QString> networkToRequests(const RouteMatch& match) {
    // A missing tab compares unequal to both names and so returns here too, which makes the
    // dereference below valid. "/network?tab=lent" becomes "/requests?tab=lent", while
    // "/network?tab=other" stays on the network page.
    const std::optional<QString> tab = match.queryValue(QStringLiteral("tab"));
    if (tab != QStringLiteral("lent") && tab != QStringLiteral("borrowed")) return std::nullopt;
    return QStringLiteral("/requests?tab=") + *tab;
}

// Compares the whole path, so "/contacts" is redirected but "/contacts/add" is not. Both pointers
// are kept for later navigation, so pass string literals.
RouteRedirect whenExactly(const char* path, const char* target) {
    return [path, target](const RouteMatch& match) -> std::optional<QString> {
        if (match.path != QLatin1String(path)) return std::nullopt;
        return QString::fromLatin1(target);
    };
}

}  // namespace

void registerNetworkRoutes(RouteTable& table, const RouteEnv&) {
    shell(table, "/network", QStringLiteral("nav_network"), networkToRequests);
    shell(table, "/network/contact/:id", QStringLiteral("contact_details_title"));
    shell(table, "/contacts", QStringLiteral("nav_network"), whenExactly("/contacts", "/network"));
    // Stands before "/contacts/:id" so that "add" isn't read as a contact's id.
    shell(table, "/contacts/add", QStringLiteral("add_contact_title"));
    shell(table, "/contacts/:id", QStringLiteral("contact_details_title"));
    shell(table, "/scan", QStringLiteral("scan_isbn_title"));
    // Added directly because its redirect always names a target, so the entry needs no builder;
    // the helper would have given it a plain page.
    table.add({.pattern = QStringLiteral("/p2p"), .inShell = true, .title = QStringLiteral("nav_network"),
               .redirect = [](const RouteMatch&) -> std::optional<QString> { return QStringLiteral("/network"); }});
    shell(table, "/requests", QStringLiteral("loans_menu"));
    shell(table, "/profile", QStringLiteral("profile"));
    shell(table, "/peers", QStringLiteral("nav_network"));
    // The empty braces fill the redirect's place so that the builder can follow. The parsed
    // arguments are dropped: the call matters only for throwing, which stops the page from being
    // built.
    shell(table, "/peers/:id/books", QStringLiteral("peer_library_title"), {},
          placeholderChecked(QStringLiteral("peer_library_title"), [](const RouteMatch& m) { route_args::peerBookListArgs(m); }));
    // The page goes by the id in the path, with or without the relation handed along.
    shell(table, "/peers/:id/details", QStringLiteral("peer_details_title"));
    shell(table, "/peers/search", QStringLiteral("find_library_title"));
    shell(table, "/statistics", QStringLiteral("library_insights"));
}

}  // namespace app_routes
