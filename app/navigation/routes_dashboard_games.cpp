// The dashboard, the games and the activity pages inside the shell.

#include "navigation/app_routes.h"
#include "providers/theme_provider.h"

namespace app_routes {

namespace {

// Leaves for `target` when the module switch read at navigation time is off.
RouteRedirect unlessEnabled(const RouteEnv& env, bool (ThemeProvider::*enabled)() const, const char* target) {
    // The lambda keeps this raw pointer and the one to `target`, so the provider and the text have
    // to live as long as the table uses the redirect; string literals do.
    const ThemeProvider* settings = env.settings;
    return [settings, enabled, target](const RouteMatch&) -> std::optional<QString> {
        // Without a provider the page stays reachable, as if its switch were on.
        if (!settings || (settings->*enabled)()) return std::nullopt;
        return QString::fromLatin1(target);
    };
}

// An empty redirect is skipped by Router::resolveChain, so such a page has no condition of its
// own.
void shell(RouteTable& table, const char* pattern, const QString& title, RouteRedirect redirect = {}) {
    table.add({.pattern = QLatin1String(pattern), .inShell = true, .title = title, .redirect = std::move(redirect),
               .builder = placeholder(title)});
}

}  // namespace

void registerDashboardAndGameRoutes(RouteTable& table, const RouteEnv& env) {
    shell(table, "/dashboard", QStringLiteral("Dashboard"));
    shell(table, "/games", QStringLiteral("Games"), unlessEnabled(env, &ThemeProvider::gamesEnabled, "/dashboard"));
    // With this switch and the games switch both off, /memory-game leads to /games and that to
    // /dashboard: two redirects, within the default limit of five.
    shell(table, "/memory-game", QStringLiteral("Memory game"),
          unlessEnabled(env, &ThemeProvider::memoryGameEnabled, "/games"));
    shell(table, "/sliding-puzzle", QStringLiteral("Sliding puzzle"),
          unlessEnabled(env, &ThemeProvider::slidingPuzzleEnabled, "/games"));
    shell(table, "/hangman", QStringLiteral("Hangman"), unlessEnabled(env, &ThemeProvider::hangmanEnabled, "/games"));
    // Falls back to /settings, a route registered without a redirect, so no further route redirect
    // follows.
    shell(table, "/operation-log", QStringLiteral("Operation log"),
          unlessEnabled(env, &ThemeProvider::operationLogViewerEnabled, "/settings"));
    shell(table, "/library-completeness", QStringLiteral("Library completeness"));
    shell(table, "/peer-view", QStringLiteral("Peer view"));
    shell(table, "/recommendations", QStringLiteral("Recommendations"));
    shell(table, "/authors/:name", QStringLiteral("Author"));
}

}  // namespace app_routes
