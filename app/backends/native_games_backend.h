#pragma once

// The games and gamification over the core in this process; the leaderboard refresh, which the
// core offers only over HTTP, goes to its local server.

#include <memory>

#include "backends/backends.h"
#include "backends/games_backend.h"

class FfiService;

class NativeGamesBackend final : public GamesBackend {
public:
    NativeGamesBackend(FfiService& core, Backends::Send localServer);

    GAMES_BACKEND_OVERRIDES

private:
    FfiService& _core;
    Backends::Send _localServer;
    // A refresh still waiting when the backends go must not touch them.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
