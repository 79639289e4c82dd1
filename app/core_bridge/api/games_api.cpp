/*
 * Connects the hangman, memory and sliding-puzzle games to the core. A round goes through two
 * calls: a setup call fetches the material for a difficulty, and a finish call reports the figures
 * of play and gets a score record back. No game state is kept here between them, so the caller has
 * to carry things like the word id or the grid size from one to the other. Score lists and
 * leaderboards are read by separate calls, and the small helpers cover the reply shapes that recur
 * across the games.
 */
#include "games_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// Builds a decoder for a whole list from the decoder of one element, so finishCall can take it
// like a single-record decoder. The element decoder is captured by value because the returned
// lambda outlives this function's parameter.
template <typename Decode>
auto listOf(Decode decode) {
    return [decode](WireReader& r) { return corewire::readList(r, decode); };
}

// For calls with neither arguments nor a result, such as the score resets. The function id alone
// decides what happens, so passing the wrong one still compiles.
QCoro::Task<> unitOp(int32_t funcId) { return finishCall(startCall(funcId, noArgs), decodeUnit); }

// The three games ask for their difficulties in the same way and differ just in the function id.
QCoro::Task<QStringList> difficultiesOp(int32_t funcId) {
    return finishCall(startCall(funcId, noArgs), decodeStringList);
}

}  // namespace

QCoro::Task<QStringList> hangmanAvailableDifficulties() { return difficultiesOp(fn::hangmanAvailableDifficulties); }

QCoro::Task<corewire::CoreHangmanSetup> hangmanSetup(const QString& difficulty, const QStringList& playedWordIds) {
    return finishCall(startCall(fn::hangmanSetup,
                                [&](WireWriter& w) {
                                    writeString(w, difficulty);
                                    // The count goes first and must equal the number of ids
                                    // written after it. With no words played yet, the core gets
                                    // the difficulty and a count of 0.
                                    w.writeCount(static_cast<size_t>(playedWordIds.size()));
                                    for (const QString& id : playedWordIds) writeString(w, id);
                                }),
                      corewire::sse_decode_core_hangman_setup);
}

QCoro::Task<corewire::CoreHangmanScore> hangmanFinish(const QString& wordId, const QString& difficulty,
                                                      double elapsedSeconds, int32_t errors, int32_t hintsUsed,
                                                      bool won) {
    return finishCall(startCall(fn::hangmanFinish,
                                [&](WireWriter& w) {
                                    // The fields are written in parameter order. Word id and
                                    // difficulty are both strings, errors and hints both 32-bit
                                    // integers, so a swap within either pair would compile and
                                    // send wrong figures.
                                    writeString(w, wordId);
                                    writeString(w, difficulty);
                                    w.writeF64(elapsedSeconds);
                                    w.writeI32(errors);
                                    w.writeI32(hintsUsed);
                                    w.writeBool(won);
                                }),
                      corewire::sse_decode_core_hangman_score);
}

QCoro::Task<std::vector<corewire::CoreHangmanScore>> hangmanTopScores() {
    return finishCall(startCall(fn::hangmanTopScores, noArgs), listOf(corewire::sse_decode_core_hangman_score));
}

QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> hangmanLeaderboard() {
    return finishCall(startCall(fn::hangmanLeaderboard, noArgs),
                      listOf(corewire::sse_decode_core_hangman_leaderboard_entry));
}

// Has the same reply layout as hangmanLeaderboard and differs in the function id, so a change to
// the entry record affects both. The memory and puzzle games have matching pairs.
QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> hangmanRefreshLeaderboard() {
    return finishCall(startCall(fn::hangmanRefreshLeaderboard, noArgs),
                      listOf(corewire::sse_decode_core_hangman_leaderboard_entry));
}

QCoro::Task<> hangmanResetScores() { return unitOp(fn::hangmanResetScores); }

QCoro::Task<QStringList> memoryGameAvailableDifficulties() {
    return difficultiesOp(fn::memoryGameAvailableDifficulties);
}

// The reply is a plain list of cards, unlike the other two games, whose setup reply is a single
// record.
QCoro::Task<std::vector<corewire::CoreMemoryCard>> memoryGameSetup(const QString& difficulty) {
    return finishCall(startCall(fn::memoryGameSetup, [&](WireWriter& w) { writeString(w, difficulty); }),
                      listOf(corewire::sse_decode_core_memory_card));
}

QCoro::Task<corewire::CoreMemoryScore> memoryGameFinish(const QString& difficulty, double elapsedSeconds,
                                                        int32_t errors, int32_t pairs) {
    return finishCall(startCall(fn::memoryGameFinish,
                                [&](WireWriter& w) {
                                    writeString(w, difficulty);
                                    w.writeF64(elapsedSeconds);
                                    // Errors and pairs share a type and stand side by side, so
                                    // their order has to be kept here and at the call sites.
                                    w.writeI32(errors);
                                    w.writeI32(pairs);
                                }),
                      corewire::sse_decode_core_memory_score);
}

QCoro::Task<std::vector<corewire::CoreMemoryScore>> memoryGameTopScores() {
    return finishCall(startCall(fn::memoryGameTopScores, noArgs), listOf(corewire::sse_decode_core_memory_score));
}

QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> memoryGameLeaderboard() {
    return finishCall(startCall(fn::memoryGameLeaderboard, noArgs),
                      listOf(corewire::sse_decode_core_memory_leaderboard_entry));
}

QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> memoryGameRefreshLeaderboard() {
    return finishCall(startCall(fn::memoryGameRefreshLeaderboard, noArgs),
                      listOf(corewire::sse_decode_core_memory_leaderboard_entry));
}

QCoro::Task<> memoryGameResetScores() { return unitOp(fn::memoryGameResetScores); }

QCoro::Task<QStringList> puzzleAvailableDifficulties() { return difficultiesOp(fn::puzzleAvailableDifficulties); }

QCoro::Task<corewire::CorePuzzleBoard> puzzleSetup(const QString& difficulty) {
    return finishCall(startCall(fn::puzzleSetup, [&](WireWriter& w) { writeString(w, difficulty); }),
                      corewire::sse_decode_core_puzzle_board);
}

QCoro::Task<corewire::CorePuzzleScore> puzzleFinish(const QString& difficulty, uint8_t gridSize, double elapsedSeconds,
                                                    int32_t moves, int32_t parMoves) {
    return finishCall(startCall(fn::puzzleFinish,
                                [&](WireWriter& w) {
                                    writeString(w, difficulty);
                                    // The grid size takes one byte, so it ranges from 0 to 255. A
                                    // larger integer passed by a caller is narrowed before it gets
                                    // here: 260 would arrive as 4.
                                    w.writeU8(gridSize);
                                    w.writeF64(elapsedSeconds);
                                    // The moves made go before the par value; both are 32-bit
                                    // integers, so the compiler will not notice an exchange.
                                    w.writeI32(moves);
                                    w.writeI32(parMoves);
                                }),
                      corewire::sse_decode_core_puzzle_score);
}

QCoro::Task<std::vector<corewire::CorePuzzleScore>> puzzleTopScores() {
    return finishCall(startCall(fn::puzzleTopScores, noArgs), listOf(corewire::sse_decode_core_puzzle_score));
}

// Yields leaderboard entries, a different record type from the scores that puzzleTopScores
// returns, so the two lists need separate handling by callers.
QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> puzzleGameLeaderboard() {
    return finishCall(startCall(fn::puzzleGameLeaderboard, noArgs),
                      listOf(corewire::sse_decode_core_puzzle_leaderboard_entry));
}

QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> puzzleGameRefreshLeaderboard() {
    return finishCall(startCall(fn::puzzleGameRefreshLeaderboard, noArgs),
                      listOf(corewire::sse_decode_core_puzzle_leaderboard_entry));
}

QCoro::Task<> puzzleGameResetScores() { return unitOp(fn::puzzleGameResetScores); }

}  // namespace core_api
