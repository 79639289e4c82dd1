/*
 * Passes the hangman, memory and puzzle games on to the core API, wrapping each call in one of the
 * failure rules. The three games share one path: a difficulty list, a setup, a finish that sends
 * the player's counts and time and returns a score, then top scores, a leaderboard with its
 * refresh, and a reset. Nothing is kept here between calls, so the caller must bring the
 * difficulty and counts back to the finish. Results of the core are returned unchanged; only the
 * order and width of some arguments differ.
 */
#include "core_bridge/api/games_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"

// Setups, finishes and hangman's difficulties rethrow; the other lists fall back to empty and a
// failed reset is only logged. Labels are the core operations' names.

namespace {

// Names the element type of the empty failure value, since a bare {} has no type of its own that a
// template could deduce.
template <typename T>
std::vector<T> none() {
    return {};
}

}  // namespace

// Unlike the memory and puzzle lists below, a failure here reaches the caller as an exception, so
// an empty list is the core's own answer.
QCoro::Task<QStringList> FfiService::getHangmanDifficulties() {
    co_return co_await ffi_rules::rethrow("hangmanAvailableDifficulties",
                                          [&] { return core_api::hangmanAvailableDifficulties(); });
}

QCoro::Task<corewire::CoreHangmanSetup> FfiService::setupHangman(QString difficulty, QStringList playedWordIds) {
    // The lambda borrows the parameters by reference. They were taken by value and so live in the
    // coroutine's frame, which stays alive until the await ends; reference parameters could dangle
    // at the first suspension.
    co_return co_await ffi_rules::rethrow("hangmanSetup",
                                          [&] { return core_api::hangmanSetup(difficulty, playedWordIds); });
}

QCoro::Task<corewire::CoreHangmanScore> FfiService::finishHangman(QString wordId, QString difficulty, int errors,
                                                                  int hintsUsed, bool won, double elapsedSeconds) {
    co_return co_await ffi_rules::rethrow("hangmanFinish", [&] {
        // The core wants the elapsed time before the counts, and won last. The numbers and the
        // bool convert into one another silently, so a wrong order could still compile. For
        // example (id, level, 2, 1, true, 35.5) goes on as (id, level, 35.5, 2, 1, true).
        return core_api::hangmanFinish(wordId, difficulty, elapsedSeconds, static_cast<int32_t>(errors),
                                       static_cast<int32_t>(hintsUsed), won);
    });
}

// An empty result means either no scores or a failed call; the return value doesn't tell which.
QCoro::Task<std::vector<corewire::CoreHangmanScore>> FfiService::getHangmanTopScores() {
    auto fallback = none<corewire::CoreHangmanScore>();
    co_return co_await ffi_rules::orDefault("hangmanTopScores", [] { return core_api::hangmanTopScores(); }, fallback);
}

QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> FfiService::getHangmanLeaderboard() {
    auto fallback = none<corewire::CoreHangmanLeaderboardEntry>();
    co_return co_await ffi_rules::orDefault("hangmanLeaderboard", [] { return core_api::hangmanLeaderboard(); },
                                            fallback);
}

// Calls a different core operation from getHangmanLeaderboard but has the same result type and the
// same empty fallback. A caller that replaces its displayed board with this result will clear it
// when the refresh fails.
QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> FfiService::refreshHangmanLeaderboard() {
    auto fallback = none<corewire::CoreHangmanLeaderboardEntry>();
    co_return co_await ffi_rules::orDefault("hangmanRefreshLeaderboard",
                                            [] { return core_api::hangmanRefreshLeaderboard(); }, fallback);
}

// Completes normally even when the core call failed, so a caller that must know the outcome has to
// read the scores again.
QCoro::Task<> FfiService::resetHangmanScores() {
    co_await ffi_rules::orNothing("hangmanResetScores", [] { return core_api::hangmanResetScores(); });
}

QCoro::Task<QStringList> FfiService::getMemoryDifficulties() {
    QStringList fallback;
    co_return co_await ffi_rules::orDefault("memoryGameAvailableDifficulties",
                                            [] { return core_api::memoryGameAvailableDifficulties(); }, fallback);
}

// A failure throws instead of giving an empty deck, so any vector that is returned came from the
// core.
QCoro::Task<std::vector<corewire::CoreMemoryCard>> FfiService::setupMemoryGame(QString difficulty) {
    co_return co_await ffi_rules::rethrow("memoryGameSetup", [&] { return core_api::memoryGameSetup(difficulty); });
}

QCoro::Task<corewire::CoreMemoryScore> FfiService::finishMemoryGame(QString difficulty, int errors, int totalPairs,
                                                                    double elapsedSeconds) {
    co_return co_await ffi_rules::rethrow("memoryGameFinish", [&] {
        // The time moves ahead of the counts here too: (level, 3, 8, 42.0) goes on as (level,
        // 42.0, 3, 8).
        return core_api::memoryGameFinish(difficulty, elapsedSeconds, static_cast<int32_t>(errors),
                                          static_cast<int32_t>(totalPairs));
    });
}

QCoro::Task<std::vector<corewire::CoreMemoryScore>> FfiService::getMemoryTopScores() {
    auto fallback = none<corewire::CoreMemoryScore>();
    co_return co_await ffi_rules::orDefault("memoryGameTopScores", [] { return core_api::memoryGameTopScores(); },
                                            fallback);
}

QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> FfiService::getMemoryLeaderboard() {
    auto fallback = none<corewire::CoreMemoryLeaderboardEntry>();
    co_return co_await ffi_rules::orDefault("memoryGameLeaderboard", [] { return core_api::memoryGameLeaderboard(); },
                                            fallback);
}

QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> FfiService::refreshMemoryLeaderboard() {
    auto fallback = none<corewire::CoreMemoryLeaderboardEntry>();
    co_return co_await ffi_rules::orDefault("memoryGameRefreshLeaderboard",
                                            [] { return core_api::memoryGameRefreshLeaderboard(); }, fallback);
}

QCoro::Task<> FfiService::resetMemoryScores() {
    co_await ffi_rules::orNothing("memoryGameResetScores", [] { return core_api::memoryGameResetScores(); });
}

QCoro::Task<QStringList> FfiService::getPuzzleDifficulties() {
    QStringList fallback;
    co_return co_await ffi_rules::orDefault("puzzleAvailableDifficulties",
                                            [] { return core_api::puzzleAvailableDifficulties(); }, fallback);
}

QCoro::Task<corewire::CorePuzzleBoard> FfiService::setupPuzzle(QString difficulty) {
    co_return co_await ffi_rules::rethrow("puzzleSetup", [&] { return core_api::puzzleSetup(difficulty); });
}

QCoro::Task<corewire::CorePuzzleScore> FfiService::finishPuzzle(QString difficulty, int gridSize, int moves,
                                                                int parMoves, double elapsedSeconds) {
    co_return co_await ffi_rules::rethrow("puzzleFinish", [&] {
        // gridSize must lie within 0 to 255, because the cast keeps only the low eight bits: 4
        // stays 4, but 260 would become 4. The time again goes ahead of the two move counts, so
        // (level, 4, 120, 80, 95.5) goes on as (level, 4, 95.5, 120, 80).
        return core_api::puzzleFinish(difficulty, static_cast<uint8_t>(gridSize), elapsedSeconds,
                                      static_cast<int32_t>(moves), static_cast<int32_t>(parMoves));
    });
}

QCoro::Task<std::vector<corewire::CorePuzzleScore>> FfiService::getPuzzleTopScores() {
    auto fallback = none<corewire::CorePuzzleScore>();
    co_return co_await ffi_rules::orDefault("puzzleTopScores", [] { return core_api::puzzleTopScores(); }, fallback);
}

// The core's leaderboard and reset operations start with puzzleGame, while its setup, finish and
// top scores start with puzzle. The label has to follow that spelling, not this method's name.
QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> FfiService::getPuzzleLeaderboard() {
    auto fallback = none<corewire::CorePuzzleLeaderboardEntry>();
    co_return co_await ffi_rules::orDefault("puzzleGameLeaderboard", [] { return core_api::puzzleGameLeaderboard(); },
                                            fallback);
}

QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> FfiService::refreshPuzzleLeaderboard() {
    auto fallback = none<corewire::CorePuzzleLeaderboardEntry>();
    co_return co_await ffi_rules::orDefault("puzzleGameRefreshLeaderboard",
                                            [] { return core_api::puzzleGameRefreshLeaderboard(); }, fallback);
}

QCoro::Task<> FfiService::resetPuzzleScores() {
    co_await ffi_rules::orNothing("puzzleGameResetScores", [] { return core_api::puzzleGameResetScores(); });
}
