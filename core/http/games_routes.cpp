// The games' best scores as other libraries ask for them: a connected library (its signature)
// or the owner reads this library's best line of a game, once the user chose to share the
// game scores with the network.

#include <nlohmann/json.hpp>

#include "account_route_parts.h"
#include "core/db/games_store.h"
#include "core/db/peers_store.h"
#include "core/runtime/runtime.h"
#include "http_server.h"
#include "json_util.h"
#include "peer_auth.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

namespace {

template <const char* Game>
void bestScore(Runtime& rt, const Request& req, Response& res) {
    if (!rt.httpServer().callerIsOwner(req)) {
        const auto peer = signingPeer(rt, req);
        if (!peer || peer->status != kPeerAccepted) {
            sendError(res, 403, "forbidden: only a connected library may read the game scores");
            return;
        }
    }
    readingStore<GamesStore>(rt, [&](GamesStore& store) {
        if (!store.sharesScores()) {
            sendError(res, 403, "forbidden: the game scores are not shared");
            return;
        }
        nlohmann::json out = {{"best", nullptr}};
        if (const auto line = store.bestLine(Game)) {
            out["best"] = {{"library_name", line->libraryName},
                           {"score", line->score},
                           {"difficulty", line->difficulty},
                           {"played_at", line->extraText}};
        }
        sendJson(res, 200, out);
    });
}

constexpr char kHangman[] = "hangman";
constexpr char kMemory[] = "memory";
constexpr char kPuzzle[] = "puzzle";

}  // namespace

void registerGamesRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/games/hangman/best", Exposure::Network, guarded<bestScore<kHangman>>);
    table.add(Method::Get, "/api/games/memory/best", Exposure::Network, guarded<bestScore<kMemory>>);
    table.add(Method::Get, "/api/games/puzzle/best", Exposure::Network, guarded<bestScore<kPuzzle>>);
}

}  // namespace core::http
