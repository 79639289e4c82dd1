#pragma once

// The frame the three game holders share: the difficulties the core offers, the phases of a
// game, the stopwatch with its one-second tick, finishing with the core's scoring and ranking
// the new score against the reloaded top list, and the game's network leaderboard (the core's
// cached copy, a background refresh from the peers, a manual refresh with a time limit, the
// push of the core's change events). Each game adds its pieces and rules (game_providers.h).
//
// Every answer of the core is tied to the game it was asked for: an answer that arrives after
// the game was left (back to setup, a new game) is dropped.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "state/game_records.h"

class GamesBackend;
class LeaderboardChangeSubscription;
class QTimer;

class GameHolder : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameHolder)

public:
    // Monotonic milliseconds; the play time and the refresh's busy minimum read it.
    using Clock = std::function<qint64()>;
    struct Timings {
        int refreshSettleMs = 50;
        int refreshLimitMs = 15000;
        int refreshMinBusyMs = 800;
        int tickMs = 1000;
    };

    ~GameHolder() override;

    // ---- Shared fields.
    const QStringList& difficulties() const { return _difficulties; }
    const std::optional<QString>& selectedDifficulty() const { return _selectedDifficulty; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    GamePhase phase() const { return _phase; }
    double elapsedSeconds() const { return _elapsedSeconds; }
    const std::optional<GameScore>& lastScore() const { return _lastScore; }
    const std::vector<GameScore>& topScores() const { return _topScores; }
    std::optional<int> rank() const { return _rank; }
    bool isNewBest() const { return _isNewBest; }
    const std::vector<GameLeaderboardEntry>& networkScores() const { return _networkScores; }
    bool isRefreshingNetwork() const { return _isRefreshingNetwork; }
    bool networkRefreshTimedOut() const { return _networkRefreshTimedOut; }
    bool isSyncingPeers() const { return _isSyncingPeers; }
    bool subscribed() const { return _subscription != nullptr || _subscribeTried; }
    // The game now being played; changes with every start and every return to setup.
    quint64 gameToken() const { return _gameToken; }

    QString formattedTime() const { return game_records::formattedTime(_elapsedSeconds); }

    // ---- Shared operations.
    QCoro::Task<> loadDifficulties();
    void selectDifficulty(const QString& name);
    QCoro::Task<> startGame();
    QCoro::Task<> loadTopScores();
    QCoro::Task<> playAgain();
    void resetToSetup();

    // ---- Network leaderboard.
    QCoro::Task<> loadNetworkLeaderboard();
    QCoro::Task<> refreshNetworkLeaderboard();
    void subscribeToLeaderboardPush();
    QCoro::Task<> resetScores();

    void setClock(Clock clock) { _clock = std::move(clock); }
    void setTimings(Timings t) { _timings = t; }
    // "HangmanProvider", "MemoryGameProvider" or "SlidingPuzzleProvider": the log lines' prefix.
    virtual const char* logName() const = 0;

signals:
    void changed();

protected:
    explicit GameHolder(GamesBackend& games, QObject* parent = nullptr);

    GamesBackend& games() { return _games; }
    // Ends the running game: the clock stops and the phase is complete before the core is asked
    // for the score.
    QCoro::Task<> finishGame();
    void notify() { emit changed(); }
    void setPhase(GamePhase p) { _phase = p; }
    void log(const char* what, const QString& failure) const;

    // ---- What each game supplies.
    virtual QCoro::Task<QStringList> fetchDifficulties() = 0;
    virtual void afterDifficultiesLoaded() {}
    // Deals a new game of `difficulty` with the core and takes its pieces over.
    virtual QCoro::Task<> dealGame(QString difficulty, quint64 token) = 0;
    virtual QCoro::Task<GameScore> finishOnCore(QString difficulty) = 0;
    virtual QCoro::Task<std::vector<GameScore>> fetchTopScores() = 0;
    virtual QCoro::Task<std::vector<GameLeaderboardEntry>> fetchLeaderboard() = 0;
    virtual QCoro::Task<std::vector<GameLeaderboardEntry>> refreshOnCore() = 0;
    virtual QCoro::Task<> resetOnCore() = 0;
    // Clears the game's pieces: on return to setup, and before playing again (`again`).
    virtual void clearGame(bool again) = 0;
    virtual void onFinishStarted() {}

private:
    QCoro::Task<> loadCachedScores();
    QCoro::Task<> syncPeersInBackground();
    void computeRank();
    void stopClock();
    qint64 now() const;
    void backToSetup(bool again);

    GamesBackend& _games;
    Clock _clock;
    Timings _timings;

    QStringList _difficulties;
    std::optional<QString> _selectedDifficulty;
    bool _isLoading = false;
    std::optional<QString> _error;
    GamePhase _phase = GamePhase::setup;
    double _elapsedSeconds = 0;
    std::optional<GameScore> _lastScore;
    std::vector<GameScore> _topScores;
    std::optional<int> _rank;
    bool _isNewBest = false;

    std::vector<GameLeaderboardEntry> _networkScores;
    bool _isRefreshingNetwork = false;
    bool _networkRefreshTimedOut = false;
    bool _isSyncingPeers = false;
    bool _subscribeTried = false;
    quint64 _refreshRound = 0;
    std::unique_ptr<LeaderboardChangeSubscription> _subscription;

    std::optional<qint64> _startedAt;  // running stopwatch
    qint64 _stoppedMs = 0;
    QTimer* _timer = nullptr;
    quint64 _gameToken = 0;
};

// Where a manual refresh's answer lands, so the wait for it can end at the time limit instead.
class GameRefreshSlot final : public QObject {
    Q_OBJECT

public:
    bool done = false;
    std::optional<QString> failure;
    std::vector<GameLeaderboardEntry> entries;

signals:
    void settled();
};
