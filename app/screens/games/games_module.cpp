/*
 * Registers the hub and the three game pages in the router's table, each with a redirect that
 * applies while its switch is off. No page is built during installation: the table receives
 * closures that do the work later. They hold plain pointers to the settings and the context, so
 * both must outlive the table.
 */
#include "screens/games/games_module.h"

#include "navigation/router.h"
#include "screens/games/games_hub_screen.h"
#include "screens/games/hangman_screen.h"
#include "screens/games/memory_game_screen.h"
#include "screens/games/sliding_puzzle_screen.h"
#include "screens/module_routes.h"
#include "state/app_context.h"
#include "state/theme_provider.h"

namespace games_module {

namespace {

// Leaves for `target` when the game's switch, read at navigation time, is off.
RouteRedirect unlessGameEnabled(const ThemeProvider* settings, bool (ThemeProvider::*enabled)() const, const char* target) {
    return [settings, enabled, target](const RouteMatch&) -> std::optional<QString> {
        // No value means the navigation goes ahead.
        if ((settings->*enabled)()) return std::nullopt;
        return QString::fromLatin1(target);
    };
}

// A screen needs a constructor that takes the context alone. The new page has no parent, so
// whoever calls the builder takes it over.
template <typename Screen>
RouteBuilder screen(AppContext& context) {
    AppContext* c = &context;
    return [c](const RouteMatch&) -> QWidget* { return new Screen(*c); };
}

}  // namespace

void install(Router& router, AppContext& context) {
    using module_routes::shell;
    RouteTable& table = router.table();
    const ThemeProvider* settings = &context.settings();
    // The redirects cannot form a loop among these routes: a game points to the hub, and the hub
    // points out to the dashboard.
    shell(table, "/games", QStringLiteral("games_hub_title"), unlessGameEnabled(settings, &ThemeProvider::gamesEnabled, "/dashboard"),
          screen<GamesHubScreen>(context));
    shell(table, "/memory-game", QStringLiteral("memory_game_title"),
          unlessGameEnabled(settings, &ThemeProvider::memoryGameEnabled, "/games"), screen<MemoryGameScreen>(context));
    shell(table, "/sliding-puzzle", QStringLiteral("sliding_puzzle_title"),
          unlessGameEnabled(settings, &ThemeProvider::slidingPuzzleEnabled, "/games"), screen<SlidingPuzzleScreen>(context));
    shell(table, "/hangman", QStringLiteral("hangman_title"), unlessGameEnabled(settings, &ThemeProvider::hangmanEnabled, "/games"),
          screen<HangmanScreen>(context));
}

}  // namespace games_module
