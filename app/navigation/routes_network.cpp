// The network, contacts, loans, peers and the directory inside the shell.

#include "navigation/app_routes.h"
#include "navigation/route_args.h"

namespace app_routes {

namespace {

// Redirect comes before builder, so a route with only a builder passes {} in between. Without a
// builder the title fills a placeholder page.
void shell(RouteTable& table, const char* pattern, const QString& title, RouteRedirect redirect = {},
           RouteBuilder builder = {}) {
    table.add({.pattern = QLatin1String(pattern), .inShell = true, .title = title, .redirect = std::move(redirect),
               .builder = builder ? std::move(builder) : placeholder(title)});
}

// The loan tabs used to live on the network page.
std::optional<QString> networkToRequests(const RouteMatch& match) {
    const std::optional<QString> tab = match.queryValue(QStringLiteral("tab"));
    // A missing tab is unequal to both texts, so *tab is read only when it holds one of them.
    // /network?tab=lent becomes /requests?tab=lent, while /network?tab=discover stays.
    if (tab != QStringLiteral("lent") && tab != QStringLiteral("borrowed")) return std::nullopt;
    return QStringLiteral("/requests?tab=") + *tab;
}

// Router::resolveChain asks every route in the matched chain, so a redirect can see a longer path
// than its own pattern. The comparison lets /contacts/5 through and moves only /contacts. Both
// pointers are kept as they are and need texts that outlive the table, such as literals.
RouteRedirect whenExactly(const char* path, const char* target) {
    return [path, target](const RouteMatch& match) -> std::optional<QString> {
        if (match.path != QLatin1String(path)) return std::nullopt;
        return QString::fromLatin1(target);
    };
}

}  // namespace

void registerNetworkRoutes(RouteTable& table, const RouteEnv&) {
    shell(table, "/network", QStringLiteral("Network"), networkToRequests);
    shell(table, "/network/contact/:id", QStringLiteral("Contact"));
    shell(table, "/contacts", QStringLiteral("Network"), whenExactly("/contacts", "/network"));
    shell(table, "/contacts/add", QStringLiteral("Add a contact"));
    shell(table, "/contacts/:id", QStringLiteral("Contact"));
    shell(table, "/scan", QStringLiteral("Scan"));
    // Needs no builder: the redirect always names another location, so resolving never ends on
    // this route.
    table.add({.pattern = QStringLiteral("/p2p"), .inShell = true, .title = QStringLiteral("Network"),
               .redirect = [](const RouteMatch&) -> std::optional<QString> { return QStringLiteral("/network"); }});
    shell(table, "/requests", QStringLiteral("Loans and requests"));
    shell(table, "/profile", QStringLiteral("Profile"));
    shell(table, "/peers", QStringLiteral("Network"));
    // The arguments are read only for the check and then dropped.
    shell(table, "/peers/:id/books", QStringLiteral("Library of a peer"), {},
          placeholderChecked(QStringLiteral("Library of a peer"), [](const RouteMatch& m) { route_args::peerBookListArgs(m); }));
    // Extras are null by default in go and push, so opening /peers/7/details without one throws,
    // and Router::buildScreen shows its failure page or NotFoundPage.
    shell(table, "/peers/:id/details", QStringLiteral("Peer details"), {},
          placeholderChecked(QStringLiteral("Peer details"), [](const RouteMatch& m) {
              // The relation model is not built yet: a map extra stands for it meanwhile.
              if (m.extra.isNull()) throw ArgumentError("the peer details need the library relation as extra");
          }));
    shell(table, "/peers/search", QStringLiteral("Find a library"));
    shell(table, "/statistics", QStringLiteral("Statistics"));
}

}  // namespace app_routes
