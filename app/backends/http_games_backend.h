#pragma once

// The gamification over the core's HTTP API; the core server has no games.

#include "backends/backends.h"
#include "backends/games_backend.h"

class QJsonObject;

class HttpGamesBackend final : public GamesBackend {
public:
    explicit HttpGamesBackend(Backends::Send send) : _transport(std::move(send)) {}

    GAMES_BACKEND_OVERRIDES

    // Asks the server behind `send` to refresh the leaderboard lines (15 s to answer); a
    // refusal (403: gamification off) passes quietly, other failures are logged. Never fails.
    static QCoro::Task<> askLeaderboardRefresh(Backends::Send send);
    static corewire::CoreGamificationStatus statusFromJson(const QJsonObject& object);
    static corewire::CoreLeaderboardResponse leaderboardFromJson(const QJsonObject& object);

private:
    Backends::Send _transport;
};
