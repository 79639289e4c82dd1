#pragma once

// The three games over the library's own books (hangman, memory, sliding puzzle) and the
// gamification tracks with their network leaderboard, typed; see CatalogueBackend for the
// pattern. The games' records are the core's own plain records.

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

#include "corewire/records/core_games.h"
#include "corewire/records/core_gamification.h"
#include "models/gamification_status.h"

// Ends its stream when destroyed.
class LeaderboardChangeSubscription {
public:
    virtual ~LeaderboardChangeSubscription() = default;
};

class GamesBackend {
public:
    virtual ~GamesBackend() = default;

    // ---- Games. Setups, finishes and hangman's difficulties fail with the core's error; the
    // other lists are empty on failure and a failed reset is only logged. Where the mode has no
    // games, every call fails with BackendError (Unsupported).
    virtual QCoro::Task<QStringList> getHangmanDifficulties() = 0;
    virtual QCoro::Task<corewire::CoreHangmanSetup> setupHangman(QString difficulty, QStringList playedWordIds) = 0;
    virtual QCoro::Task<corewire::CoreHangmanScore> finishHangman(QString wordId, QString difficulty, int errors,
                                                                  int hintsUsed, bool won, double elapsedSeconds) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHangmanScore>> getHangmanTopScores() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> getHangmanLeaderboard() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> refreshHangmanLeaderboard() = 0;
    virtual QCoro::Task<> resetHangmanScores() = 0;
    virtual QCoro::Task<QStringList> getMemoryDifficulties() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreMemoryCard>> setupMemoryGame(QString difficulty) = 0;
    virtual QCoro::Task<corewire::CoreMemoryScore> finishMemoryGame(QString difficulty, int errors, int totalPairs,
                                                                    double elapsedSeconds) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreMemoryScore>> getMemoryTopScores() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> getMemoryLeaderboard() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> refreshMemoryLeaderboard() = 0;
    virtual QCoro::Task<> resetMemoryScores() = 0;
    virtual QCoro::Task<QStringList> getPuzzleDifficulties() = 0;
    virtual QCoro::Task<corewire::CorePuzzleBoard> setupPuzzle(QString difficulty) = 0;
    virtual QCoro::Task<corewire::CorePuzzleScore> finishPuzzle(QString difficulty, int gridSize, int moves,
                                                                int parMoves, double elapsedSeconds) = 0;
    virtual QCoro::Task<std::vector<corewire::CorePuzzleScore>> getPuzzleTopScores() = 0;
    virtual QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> getPuzzleLeaderboard() = 0;
    virtual QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> refreshPuzzleLeaderboard() = 0;
    virtual QCoro::Task<> resetPuzzleScores() = 0;
    // Calls `onChange` each time one of the games' leaderboards changed in the core (peers'
    // scores collected, an own game stored, a reset); the stream's errors go to `onError`. None
    // where the mode has no such stream.
    virtual std::unique_ptr<LeaderboardChangeSubscription> subscribeLeaderboardChanges(
        std::function<void()> onChange, std::function<void(QString)> onError) = 0;

    // ---- Gamification.
    // Native: the neutral status (every track at level 0) when the core fails. HTTP: failures
    // are BackendError.
    virtual QCoro::Task<corewire::CoreGamificationStatus> getUserStatus() = 0;
    virtual QCoro::Task<> updateGamificationConfig(int readingGoalYearly) = 0;
    // The four track levels straight from the core in this process, to compare before and after
    // a change. None where the mode has no core here or it has not started yet; fails with the
    // core's error.
    virtual QCoro::Task<std::optional<TrackLevels>> trackLevels() = 0;
    // The ids of the achievements newly earned; fails with the core's error.
    virtual QCoro::Task<QStringList> checkAchievements() = 0;
    // Never fail: the worst answer is the empty board.
    virtual QCoro::Task<corewire::CoreLeaderboardResponse> getLeaderboard() = 0;
    // Asks for fresh lines first; a refusal or failure gives the board as it was.
    virtual QCoro::Task<corewire::CoreLeaderboardResponse> refreshLeaderboard() = 0;
    // Every game's and track's leaderboard refreshed in the background (a metered connection
    // asks for less). Never fails; nothing where the mode has no such refresh.
    virtual QCoro::Task<> refreshAllLeaderboards(bool metered) = 0;

    // The status shown when none can be read: every track at level 0 of 25, no streak, the
    // yearly goal of 12.
    static corewire::CoreGamificationStatus neutralStatus();
};

// The overrides that both implementations declare, written once; each class body names it.
#define GAMES_BACKEND_OVERRIDES \
    QCoro::Task<QStringList> getHangmanDifficulties() override; \
    QCoro::Task<corewire::CoreHangmanSetup> setupHangman(QString difficulty, QStringList playedWordIds) override; \
    QCoro::Task<corewire::CoreHangmanScore> finishHangman(QString wordId, QString difficulty, int errors, int hintsUsed, bool won, double elapsedSeconds) override; \
    QCoro::Task<std::vector<corewire::CoreHangmanScore>> getHangmanTopScores() override; \
    QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> getHangmanLeaderboard() override; \
    QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> refreshHangmanLeaderboard() override; \
    QCoro::Task<> resetHangmanScores() override; \
    QCoro::Task<QStringList> getMemoryDifficulties() override; \
    QCoro::Task<std::vector<corewire::CoreMemoryCard>> setupMemoryGame(QString difficulty) override; \
    QCoro::Task<corewire::CoreMemoryScore> finishMemoryGame(QString difficulty, int errors, int totalPairs, double elapsedSeconds) override; \
    QCoro::Task<std::vector<corewire::CoreMemoryScore>> getMemoryTopScores() override; \
    QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> getMemoryLeaderboard() override; \
    QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> refreshMemoryLeaderboard() override; \
    QCoro::Task<> resetMemoryScores() override; \
    QCoro::Task<QStringList> getPuzzleDifficulties() override; \
    QCoro::Task<corewire::CorePuzzleBoard> setupPuzzle(QString difficulty) override; \
    QCoro::Task<corewire::CorePuzzleScore> finishPuzzle(QString difficulty, int gridSize, int moves, int parMoves, double elapsedSeconds) override; \
    QCoro::Task<std::vector<corewire::CorePuzzleScore>> getPuzzleTopScores() override; \
    QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> getPuzzleLeaderboard() override; \
    QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> refreshPuzzleLeaderboard() override; \
    QCoro::Task<> resetPuzzleScores() override; \
    std::unique_ptr<LeaderboardChangeSubscription> subscribeLeaderboardChanges(std::function<void()> onChange, std::function<void(QString)> onError) override; \
    QCoro::Task<corewire::CoreGamificationStatus> getUserStatus() override; \
    QCoro::Task<> updateGamificationConfig(int readingGoalYearly) override; \
    QCoro::Task<std::optional<TrackLevels>> trackLevels() override; \
    QCoro::Task<QStringList> checkAchievements() override; \
    QCoro::Task<corewire::CoreLeaderboardResponse> getLeaderboard() override; \
    QCoro::Task<corewire::CoreLeaderboardResponse> refreshLeaderboard() override; \
    QCoro::Task<> refreshAllLeaderboards(bool metered) override;
