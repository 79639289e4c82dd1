// The dashboard, the games and the activity pages inside the shell.

#include "root/app_routes.h"
#include "providers/theme_provider.h"

namespace app_routes {

namespace {

// Leaves for `target` when the module switch read at navigation time is off.
RouteRedirect unlessEnabled(const RouteEnv& env, bool (ThemeProvider::*enabled)() const, const char* target) {
    // The settings pointer is copied out of the environment, which may therefore go away once
    // registration ends; the settings themselves must outlive the table. The target is kept as a
    // bare pointer, so pass a string literal.
    const ThemeProvider* settings = env.settings;
    return [settings, enabled, target](const RouteMatch&) -> std::optional<QString> {
        // No redirect means the route opens. That is also the outcome without settings, so every
        // module then counts as enabled.
        if (!settings || (settings->*enabled)()) return std::nullopt;
        return QString::fromLatin1(target);
    };
}

}  // namespace

// Each single game falls back to "/games", which has a switch of its own leading to "/dashboard".
// With hangman off, "/hangman" gives "/games"; with the games off as well, "/games" in turn gives
// "/dashboard". A fallback must not lead back to the route it came from.
void registerDashboardAndGameRoutes(RouteTable& table, const RouteEnv& env) {
    shell(table, "/dashboard", QStringLiteral("dashboard"));
    shell(table, "/games", QStringLiteral("games_hub_title"), unlessEnabled(env, &ThemeProvider::gamesEnabled, "/dashboard"));
    shell(table, "/memory-game", QStringLiteral("memory_game_title"),
          unlessEnabled(env, &ThemeProvider::memoryGameEnabled, "/games"));
    shell(table, "/sliding-puzzle", QStringLiteral("sliding_puzzle_title"),
          unlessEnabled(env, &ThemeProvider::slidingPuzzleEnabled, "/games"));
    shell(table, "/hangman", QStringLiteral("hangman_title"), unlessEnabled(env, &ThemeProvider::hangmanEnabled, "/games"));
    shell(table, "/operation-log", QStringLiteral("operation_log_title"),
          unlessEnabled(env, &ThemeProvider::operationLogViewerEnabled, "/settings"));
    shell(table, "/library-completeness", QStringLiteral("completeness_title"));
    shell(table, "/peer-view", QStringLiteral("peer_view_title"));
    shell(table, "/recommendations", QStringLiteral("recommendations_title"));
    shell(table, "/authors/:name", QStringLiteral("author_title"));
}

}  // namespace app_routes
