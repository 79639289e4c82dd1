/*
 * Declares the three games' asynchronous calls, in one group per game with the same pattern:
 * difficulties, setup, finish, top scores, leaderboard, its refresh and a reset. A caller awaits
 * setup, plays the round itself and then reports the figures through finish, which yields the
 * score record.
 */
#pragma once

// Core operations: hangman, memory and sliding-puzzle games. Arguments in wire order.

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_games.h"

namespace core_api {

QCoro::Task<QStringList> hangmanAvailableDifficulties();
// An empty playedWordIds is valid and means that no words are reported as played.
QCoro::Task<corewire::CoreHangmanSetup> hangmanSetup(const QString& difficulty, const QStringList& playedWordIds);
// The word id is passed by the caller, as nothing on this side remembers which word the setup
// returned. Time is in seconds and may have a fraction.
QCoro::Task<corewire::CoreHangmanScore> hangmanFinish(const QString& wordId, const QString& difficulty,
                                                      double elapsedSeconds, int32_t errors, int32_t hintsUsed,
                                                      bool won);
QCoro::Task<std::vector<corewire::CoreHangmanScore>> hangmanTopScores();
QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> hangmanLeaderboard();
QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> hangmanRefreshLeaderboard();
QCoro::Task<> hangmanResetScores();

QCoro::Task<QStringList> memoryGameAvailableDifficulties();
QCoro::Task<std::vector<corewire::CoreMemoryCard>> memoryGameSetup(const QString& difficulty);
// Takes the number of pairs as an argument, so the caller has to keep it from the round it set up.
QCoro::Task<corewire::CoreMemoryScore> memoryGameFinish(const QString& difficulty, double elapsedSeconds,
                                                        int32_t errors, int32_t pairs);
QCoro::Task<std::vector<corewire::CoreMemoryScore>> memoryGameTopScores();
QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> memoryGameLeaderboard();
QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> memoryGameRefreshLeaderboard();
QCoro::Task<> memoryGameResetScores();

QCoro::Task<QStringList> puzzleAvailableDifficulties();
QCoro::Task<corewire::CorePuzzleBoard> puzzleSetup(const QString& difficulty);
// The caller supplies both the grid size and the par value along with its own move count.
QCoro::Task<corewire::CorePuzzleScore> puzzleFinish(const QString& difficulty, uint8_t gridSize, double elapsedSeconds,
                                                    int32_t moves, int32_t parMoves);
QCoro::Task<std::vector<corewire::CorePuzzleScore>> puzzleTopScores();
QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> puzzleGameLeaderboard();
QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> puzzleGameRefreshLeaderboard();
QCoro::Task<> puzzleGameResetScores();

}  // namespace core_api
