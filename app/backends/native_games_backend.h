#pragma once

// The games and gamification over the core in this process; the leaderboard refresh, which the
// core offers only over HTTP, goes to its local server.

#include "backends/backends.h"
#include "backends/games_backend.h"

class FfiService;

class NativeGamesBackend final : public GamesBackend {
public:
    NativeGamesBackend(FfiService& core, Backends::Send localServer);

    QCoro::Task<QStringList> getHangmanDifficulties() override;
    QCoro::Task<corewire::CoreHangmanSetup> setupHangman(QString difficulty, QStringList playedWordIds) override;
    QCoro::Task<corewire::CoreHangmanScore> finishHangman(QString wordId, QString difficulty, int errors, int hintsUsed,
                                                          bool won, double elapsedSeconds) override;
    QCoro::Task<std::vector<corewire::CoreHangmanScore>> getHangmanTopScores() override;
    QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> getHangmanLeaderboard() override;
    QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> refreshHangmanLeaderboard() override;
    QCoro::Task<> resetHangmanScores() override;
    QCoro::Task<QStringList> getMemoryDifficulties() override;
    QCoro::Task<std::vector<corewire::CoreMemoryCard>> setupMemoryGame(QString difficulty) override;
    QCoro::Task<corewire::CoreMemoryScore> finishMemoryGame(QString difficulty, int errors, int totalPairs,
                                                            double elapsedSeconds) override;
    QCoro::Task<std::vector<corewire::CoreMemoryScore>> getMemoryTopScores() override;
    QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> getMemoryLeaderboard() override;
    QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> refreshMemoryLeaderboard() override;
    QCoro::Task<> resetMemoryScores() override;
    QCoro::Task<QStringList> getPuzzleDifficulties() override;
    QCoro::Task<corewire::CorePuzzleBoard> setupPuzzle(QString difficulty) override;
    QCoro::Task<corewire::CorePuzzleScore> finishPuzzle(QString difficulty, int gridSize, int moves, int parMoves,
                                                        double elapsedSeconds) override;
    QCoro::Task<std::vector<corewire::CorePuzzleScore>> getPuzzleTopScores() override;
    QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> getPuzzleLeaderboard() override;
    QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> refreshPuzzleLeaderboard() override;
    QCoro::Task<> resetPuzzleScores() override;

    QCoro::Task<corewire::CoreGamificationStatus> getUserStatus() override;
    QCoro::Task<> updateGamificationConfig(int readingGoalYearly) override;
    QCoro::Task<QStringList> checkAchievements() override;
    QCoro::Task<corewire::CoreLeaderboardResponse> getLeaderboard() override;
    QCoro::Task<corewire::CoreLeaderboardResponse> refreshLeaderboard() override;
    QCoro::Task<> refreshAllLeaderboards(bool metered) override;

private:
    FfiService& _core;
    Backends::Send _localServer;
};
