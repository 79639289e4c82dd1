// Hangman, memory and sliding-puzzle games: deals, finishes, scores and leaderboards.

#include <string>
#include <vector>

#include "core/db/database.h"
#include "core/db/games_store.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_games.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "core/runtime/stream_hub.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;
using corewire::WireWriter;

namespace {

template <typename Item, typename Encode>
void writeItems(WireWriter& w, const std::vector<Item>& items, Encode encode) {
    corewire::writeList(w, items, [&](WireWriter& ww, const Item& item) { encode(item, ww); });
}

void writeLines(WireWriter& w, const std::vector<corewire::CoreGameLeaderboardLine>& lines) {
    writeItems(w, lines, corewire::sse_encode_core_game_leaderboard_line);
}

// The own line of the game's leaderboard may have changed.
void announceOwnScore(OpContext& ctx) { ctx.streams().emitLeaderboardChanged({.peerId = 0}); }

void registerFamily(HandlerTable& table, const char* game, fn::FuncId leaderboardId, fn::FuncId refreshId,
                    fn::FuncId resetId) {
    const std::string name = game;
    const auto leaderboard = [name](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& store) { writeLines(ctx.result(), store.leaderboard(name)); });
    };
    table.add(leaderboardId, leaderboard);
    // No peer reports game scores yet: a refresh answers the stored leaderboard at once.
    table.add(refreshId, leaderboard);
    table.add(resetId, [name](OpContext& ctx) {
        inTransaction<GamesStore>(ctx, [&](GamesStore& store) { store.resetScores(name); });
        announceOwnScore(ctx);
    });
}

}  // namespace

void registerGameOps(HandlerTable& table) {
    table.add(fn::hangmanAvailableDifficulties, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) { corewire::writeStringList(ctx.result(), s.hangmanDifficulties()); });
    });
    table.add(fn::hangmanSetup, [](OpContext& ctx) {
        const std::string difficulty = ctx.args().readString();
        const std::vector<std::string> played = corewire::readStringList(ctx.args());
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            corewire::sse_encode_core_hangman_setup(s.hangmanSetup(difficulty, played), ctx.result());
        });
    });
    table.add(fn::hangmanFinish, [](OpContext& ctx) {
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
        announceOwnScore(ctx);
    });
    table.add(fn::hangmanTopScores, [](OpContext& ctx) {
        reading<GamesStore>(ctx, [&](GamesStore& s) {
            writeItems(ctx.result(), s.hangmanTopScores(), corewire::sse_encode_core_hangman_score);
        });
    });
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
        const uint8_t grid = a.readU8();
        const double elapsed = a.readF64();
        const int32_t moves = a.readI32();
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
    registerFamily(table, "puzzle", fn::puzzleGameLeaderboard, fn::puzzleGameRefreshLeaderboard,
                   fn::puzzleGameResetScores);
}

}  // namespace core
