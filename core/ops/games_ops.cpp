// Hangman, memory and sliding-puzzle games: deals, finishes, scores and leaderboards.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/database.h"
#include "core/db/games_store.h"
#include "core/db/peers_store.h"
#include "core/http/peer_auth.h"
#include "core/net/peer_client.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_games.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "core/runtime/stream_hub.h"
#include "ops.h"
#include "store_access.h"

#include <nlohmann/json.hpp>

namespace core {

namespace fn = corewire::fn;
using corewire::WireWriter;

namespace {

// Bridges two argument orders: writeList calls back with the writer first, the generated encoders
// take the item first. With it an encoder can be passed by name.
template <typename Item, typename Encode>
void writeItems(WireWriter& w, const std::vector<Item>& items, Encode encode) {
    corewire::writeList(w, items, [&](WireWriter& ww, const Item& item) { encode(item, ww); });
}

void writeLines(WireWriter& w, const std::vector<corewire::CoreGameLeaderboardLine>& lines) {
    writeItems(w, lines, corewire::sse_encode_core_game_leaderboard_line);
}

// The own line of the game's leaderboard may have changed.
void announceOwnScore(OpContext& ctx) { ctx.streams().emitLeaderboardChanged({.peerId = 0}); }

// What a connected library answered for its best line of `game`: none when it did not answer
// or answered nothing readable (its stored line is kept), else the line or an empty line.
struct PeerBest {
    // Tells silence from an empty answer, which both have no line. False means leave the stored
    // line alone; true without a line means the library has none to show, so the stored one goes.
    bool read = false;
    std::optional<corewire::CoreGameLeaderboardLine> line;
};

// Refuses an overlong text instead of cutting it. The limit counts bytes, not characters: with a
// max of 40, 40 bytes pass and 41 give no value.
std::optional<std::string> shortText(const nlohmann::json& v, size_t max) {
    if (!v.is_string()) return std::nullopt;
    std::string t = v.get<std::string>();
    if (t.size() > max) return std::nullopt;
    return t;
}

// Does not report failures to the caller: an address that does not parse, no answer or an
// unreadable body all come back with read false, so one bad library does not stop the round.
PeerBest askPeer(Database& db, const PeerRecord& peer, const std::string& game) {
    PeerBest out;
    const auto url = net::parsePeerUrl(peer.url);
    if (!url) return out;
    // For the memory game this is /api/games/memory/best. The same string is signed and requested;
    // if the two differed, the signature would not cover the request.
    const std::string target = "/api/games/" + game + "/best";
    std::map<std::string, std::string> headers;
    for (auto& [name, value] : http::signedPeerHeaders(db, peer, "GET", target)) headers.emplace(name, std::move(value));
    // Connecting may take 3 s, the whole exchange 8 s, and the body 65536 bytes. The waits add up,
    // because refreshFromPeers asks one library after another.
    const net::PeerReply reply = net::peerGet(
        *url, target,
        net::PeerLimits{.connectTimeout = std::chrono::milliseconds(3000), .total = std::chrono::milliseconds(8000), .maxBodyBytes = 64 * 1024},
        headers);
    if (!reply.answered) return out;
    if (reply.status == 403 || reply.status == 404) {
        // It does not share (any more): its line goes.
        out.read = true;
        return out;
    }
    // Any other status, such as 500, says nothing about the line, so the stored one stays.
    if (reply.status != 200) return out;
    // The false turns exceptions off: broken JSON yields a discarded value, which is not an object
    // and so ends at the next check.
    const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    if (!body.is_object() || !body.contains("best")) return out;
    const nlohmann::json& best = body["best"];
    // Set before the null test on purpose: a null best is a valid answer meaning no line. The
    // later checks return a fresh PeerBest so that a malformed line counts as unread again.
    out.read = true;
    if (best.is_null()) return out;
    if (!best.is_object()) return PeerBest{};
    // The name is the forgiving field: missing, overlong or empty, it is replaced below by the
    // name stored for the peer. A missing difficulty or score rejects the whole line.
    const auto name = best.contains("library_name") ? shortText(best["library_name"], 200) : std::nullopt;
    const auto difficulty = best.contains("difficulty") ? shortText(best["difficulty"], 40) : std::nullopt;
    // Leaving played_at out is allowed and gives an empty text. Sending it as a non-text or with
    // more than 64 bytes gives no value and rejects the line.
    const auto playedAt = best.contains("played_at") ? shortText(best["played_at"], 64) : std::optional<std::string>("");
    if (!difficulty || !playedAt || !best.contains("score") || !best["score"].is_number()) return PeerBest{};
    const double score = best["score"].get<double>();
    // A score of 0 passes; a negative or non-finite one is refused, so it cannot enter the
    // leaderboard.
    if (!std::isfinite(score) || score < 0) return PeerBest{};
    out.line = corewire::CoreGameLeaderboardLine{.libraryName = name && !name->empty() ? *name : peer.name,
                                                 .score = score, .difficulty = *difficulty, .extraText = *playedAt, .isSelf = false};
    return out;
}

// Asks every connected library for its best line of the game, keeps what changed and announces
// each library whose line changed; a library that does not answer keeps its last line.
void refreshFromPeers(OpContext& ctx, const std::string& game) {
    // Works in three steps: copy the accepted peers that have an address, ask them over the
    // network, then store the answers. The slow network step lies outside the store lambdas, so no
    // transaction stays open while a library is waited for.
    std::vector<PeerRecord> peers;
    reading<PeersStore>(ctx, [&](PeersStore& store) {
        for (PeerRecord& p : store.list())
            if (p.status == kPeerAccepted && !p.url.empty()) peers.push_back(std::move(p));
    });
    auto db = ctx.database();
    std::vector<std::pair<int64_t, PeerBest>> answers;
    for (const PeerRecord& p : peers) {
        PeerBest best = askPeer(*db, p, game);
        // Unread answers are dropped here, which is what keeps the last line of a library that did
        // not answer.
        if (best.read) answers.emplace_back(p.id, std::move(best));
    }
    // Collected during the transaction and announced only after it, so a listener that reloads the
    // leaderboard finds the new lines. With two answers of which one differs from its stored line,
    // one event goes out.
    std::vector<int64_t> changed;
    inTransaction<GamesStore>(ctx, [&](GamesStore& store) {
        for (const auto& [peerId, best] : answers)
            if (store.storePeerLine(game, peerId, best.line)) changed.push_back(peerId);
    });
    for (const int64_t id : changed) ctx.streams().emitLeaderboardChanged({.peerId = static_cast<int32_t>(id)});
}

void registerFamily(HandlerTable& table, const char* game, fn::FuncId leaderboardId, fn::FuncId refreshId,
                    fn::FuncId resetId) {
    // Each handler captures its own copy of the name, since the handlers stay in the table after
    // this function has returned.
    const std::string name = game;
    const auto leaderboard = [name](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& store) { writeLines(ctx.result(), store.leaderboard(name)); });
    };
    table.add(leaderboardId, leaderboard);
    // Stores the peers' answers first and then runs the plain leaderboard handler, so the reply
    // already contains the refreshed lines and has the same format.
    table.add(refreshId, [name, leaderboard](OpContext& ctx) {
        refreshFromPeers(ctx, name);
        leaderboard(ctx);
    });
    // The announcement follows the transaction; if the reset throws, no change is announced.
    table.add(resetId, [name](OpContext& ctx) {
        inTransaction<GamesStore>(ctx, [&](GamesStore& store) { store.resetScores(name); });
        announceOwnScore(ctx);
    });
}

}  // namespace

// The three games follow one pattern: difficulties, setup and top scores only read, finish writes
// a score and announces it, and registerFamily adds the leaderboard handlers they share.
void registerGameOps(HandlerTable& table) {
    table.add(fn::hangmanAvailableDifficulties, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) { corewire::writeStringList(ctx.result(), s.hangmanDifficulties()); });
    });
    table.add(fn::hangmanSetup, [](OpContext& ctx) {
        const std::string difficulty = ctx.args().readString();
        // The words already played come from the host and go to hangmanSetup with the difficulty;
        // this handler keeps no state between deals.
        const std::vector<std::string> played = corewire::readStringList(ctx.args());
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            corewire::sse_encode_core_hangman_setup(s.hangmanSetup(difficulty, played), ctx.result());
        });
    });
    table.add(fn::hangmanFinish, [](OpContext& ctx) {
        // The arguments are read in wire order before the transaction opens. Errors and hints are
        // both 32-bit integers, so swapping them would go unnoticed.
        auto& a = ctx.args();
        const std::string wordId = a.readString();
        const std::string difficulty = a.readString();
        const double elapsed = a.readF64();
        const int32_t errors = a.readI32();
        const int32_t hints = a.readI32();
        const bool won = a.readBool();
        inTransaction<GamesStore>(ctx, [&](GamesStore& s) {
            corewire::sse_encode_core_hangman_score(s.hangmanFinish(wordId, difficulty, elapsed, errors, hints, won),
                                                    ctx.result());
        });
        // Sent for lost games as well, since won is not looked at here; the event says only that
        // the own line may have changed.
        announceOwnScore(ctx);
    });
    table.add(fn::hangmanTopScores, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            writeItems(ctx.result(), s.hangmanTopScores(), corewire::sse_encode_core_hangman_score);
        });
    });
    // The name is both the store's key and part of the path asked of other libraries, so changing
    // it would part this library from its stored scores and from its peers.
    registerFamily(table, "hangman", fn::hangmanLeaderboard, fn::hangmanRefreshLeaderboard, fn::hangmanResetScores);

    table.add(fn::memoryGameAvailableDifficulties, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) { corewire::writeStringList(ctx.result(), s.memoryDifficulties()); });
    });
    table.add(fn::memoryGameSetup, [](OpContext& ctx) {
        const std::string difficulty = ctx.args().readString();
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            writeItems(ctx.result(), s.memorySetup(difficulty), corewire::sse_encode_core_memory_card);
        });
    });
    // The deal is not remembered between setup and finish, so the host sends back the difficulty
    // and the number of pairs with the result.
    table.add(fn::memoryGameFinish, [](OpContext& ctx) {
        auto& a = ctx.args();
        const std::string difficulty = a.readString();
        const double elapsed = a.readF64();
        const int32_t errors = a.readI32();
        const int32_t pairs = a.readI32();
        inTransaction<GamesStore>(ctx, [&](GamesStore& s) {
            corewire::sse_encode_core_memory_score(s.memoryFinish(difficulty, elapsed, errors, pairs), ctx.result());
        });
        announceOwnScore(ctx);
    });
    table.add(fn::memoryGameTopScores, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            writeItems(ctx.result(), s.memoryTopScores(), corewire::sse_encode_core_memory_score);
        });
    });
    registerFamily(table, "memory", fn::memoryGameLeaderboard, fn::memoryGameRefreshLeaderboard,
                   fn::memoryGameResetScores);

    table.add(fn::puzzleAvailableDifficulties, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) { corewire::writeStringList(ctx.result(), s.puzzleDifficulties()); });
    });
    table.add(fn::puzzleSetup, [](OpContext& ctx) {
        const std::string difficulty = ctx.args().readString();
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            corewire::sse_encode_core_puzzle_board(s.puzzleSetup(difficulty), ctx.result());
        });
    });
    table.add(fn::puzzleFinish, [](OpContext& ctx) {
        auto& a = ctx.args();
        const std::string difficulty = a.readString();
        // The grid is a single byte on the wire; reading it with another width would shift the
        // fields after it.
        const uint8_t grid = a.readU8();
        const double elapsed = a.readF64();
        const int32_t moves = a.readI32();
        // Par is taken from the host's request and handed to puzzleFinish together with the moves;
        // it is not worked out again here.
        const int32_t par = a.readI32();
        inTransaction<GamesStore>(ctx, [&](GamesStore& s) {
            corewire::sse_encode_core_puzzle_score(s.puzzleFinish(difficulty, grid, elapsed, moves, par), ctx.result());
        });
        announceOwnScore(ctx);
    });
    table.add(fn::puzzleTopScores, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            writeItems(ctx.result(), s.puzzleTopScores(), corewire::sse_encode_core_puzzle_score);
        });
    });
    // The shared puzzle ids begin with puzzleGame, while the game's own ids above begin with
    // puzzle alone.
    registerFamily(table, "puzzle", fn::puzzleGameLeaderboard, fn::puzzleGameRefreshLeaderboard,
                   fn::puzzleGameResetScores);
}

}  // namespace core
