// Settings, the directory, help and the remaining pages inside the shell.

#include "navigation/app_routes.h"
#include "utils/errors.h"

namespace app_routes {

namespace {

// Pages with neither redirect nor builder open as a placeholder with their title; {} stands in for
// the redirect when only a builder is given.
void shell(RouteTable& table, const char* pattern, const QString& title, RouteRedirect redirect = {},
           RouteBuilder builder = {}) {
    table.add({.pattern = QLatin1String(pattern), .inShell = true, .title = title, .redirect = std::move(redirect),
               .builder = builder ? std::move(builder) : placeholder(title)});
}

}  // namespace

void registerSettingsAndHelpRoutes(RouteTable& table, const RouteEnv&) {
    shell(table, "/settings", QStringLiteral("Settings"));
    shell(table, "/settings/migration-wizard", QStringLiteral("Import wizard"));
    // Moves /directory alone; a path such as /directory/abc differs from the text and stays. The
    // target's tab is neither "lent" nor "borrowed", so the redirect of /network leaves it there
    // and the chain ends after one hop.
    shell(table, "/directory", QStringLiteral("Network"), [](const RouteMatch& match) -> std::optional<QString> {
        if (match.path != QLatin1String("/directory")) return std::nullopt;
        return QStringLiteral("/network?tab=discover");
    });
    shell(table, "/directory/:nodeId", QStringLiteral("Library catalogue"));
    shell(table, "/notifications", QStringLiteral("Notifications"));
    shell(table, "/help", QStringLiteral("Help"));
    shell(table, "/animations-test", QStringLiteral("Animations test"));
    shell(table, "/network-search", QStringLiteral("Search the network"));
    shell(table, "/shelves", QStringLiteral("Shelves"));
    shell(table, "/feedback", QStringLiteral("Feedback"));
    shell(table, "/collections", QStringLiteral("Collections"));
    // A location alone cannot open this page: the collection travels as the extra. Router::refresh
    // passes the stored extra along, so a page rebuilt that way still has it.
    shell(table, "/collections/:id", QStringLiteral("Collection"), {},
          placeholderChecked(QStringLiteral("Collection"), [](const RouteMatch& m) {
              if (m.extra.isNull()) throw ArgumentError("the collection page needs the collection as extra");
          }));
}

}  // namespace app_routes
