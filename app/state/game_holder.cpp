/*
 * Carries a game from setup through play to a ranked score and keeps its network leaderboard,
 * leaving pieces and core requests to virtual calls. startGame deals and starts the stopwatch;
 * finishGame stops it, has the core score the game, reloads the top list and computes the rank.
 * Both compare a token held across the wait with _gameToken, which startGame and backToSetup
 * raise, so a stale answer sets no result. Coroutines that touch members after a wait first check
 * a QPointer, since the holder may be gone by then.
 */
#include "state/game_holder.h"

#include <chrono>

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "backends/games_backend.h"
#include "state/game_rules.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace game_holder {

// The count starts at the first call, when the static timer is made, so a single value means
// nothing: callers use the difference of two.
qint64 monotonicMs() {
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

// Turns the refresh's outcome, a list or an exception, into fields of the slot. The slot is a
// shared_ptr taken by value, so it outlives a waiter that gave up. done is set before settled() is
// emitted, so whoever the signal wakes finds the flag up.
QCoro::Task<> settleRefresh(QCoro::Task<std::vector<GameLeaderboardEntry>> refresh, std::shared_ptr<GameRefreshSlot> slot) {
    try {
        std::vector<GameLeaderboardEntry> entries = co_await std::move(refresh);
        slot->entries = std::move(entries);
    } catch (...) {
        slot->failure = errorText(std::current_exception());
    }
    slot->done = true;
    emit slot->settled();
}

}  // namespace game_holder

GameHolder::GameHolder(GamesBackend& games, QObject* parent) : QObject(parent), _games(games) {
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Recomputed from the start, not added up tick by tick, so late ticks cause no drift:
        // started at 5000, now 8250 gives 3.25 seconds.
        if (_startedAt) _elapsedSeconds = static_cast<double>(now() - *_startedAt) / 1000.0;
        notify();
    });
}

GameHolder::~GameHolder() {
    _timer->stop();
    _subscription.reset();
}

qint64 GameHolder::now() const { return _clock ? _clock() : game_holder::monotonicMs(); }

void GameHolder::log(const char* what, const QString& failure) const {
    qWarning().noquote() << QString::fromLatin1(logName()) + QStringLiteral(": ") + QString::fromLatin1(what) + failure;
}

// The catch only turns the exception into text; members are touched after it, once self is known
// to be alive. A failed fetch keeps the earlier list.
QCoro::Task<> GameHolder::loadDifficulties() {
    QPointer<GameHolder> self(this);
    _isLoading = true;
    _error.reset();
    notify();
    std::optional<QString> failure;
    try {
        QStringList list = co_await fetchDifficulties();
        if (!self) co_return;
        _difficulties = std::move(list);
        afterDifficultiesLoaded();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        _error = failure;
        log("loadDifficulties error: ", *failure);
    }
    _isLoading = false;
    notify();
}

void GameHolder::selectDifficulty(const QString& name) {
    _selectedDifficulty = name;
    notify();
}

QCoro::Task<> GameHolder::startGame() {
    if (!_selectedDifficulty) co_return;
    QPointer<GameHolder> self(this);
    const QString difficulty = *_selectedDifficulty;
    _isLoading = true;
    _error.reset();
    notify();
    // Raising the token makes answers still due for an earlier game stale; dealGame gets the same
    // number to check before it takes the pieces over.
    const quint64 token = ++_gameToken;
    std::optional<QString> failure;
    try {
        co_await dealGame(difficulty, token);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (token != _gameToken) {
        // Left or started anew meanwhile: the deal is dropped.
        _isLoading = false;
        notify();
        co_return;
    }
    if (failure) {
        _error = failure;
        log("startGame error: ", *failure);
    } else {
        _lastScore.reset();
        // A rank belongs to its score: none until the new game's arrives.
        _rank.reset();
        _isNewBest = false;
        _phase = GamePhase::playing;
        // The clock starts after the deal, so waiting for the core doesn't count as play time.
        _startedAt = now();
        _elapsedSeconds = 0;
        _timer->stop();
        _timer->start(_timings.tickMs);
    }
    _isLoading = false;
    notify();
}

// Fixes the final time, with its fraction, before dropping the start. A second call finds no start
// and keeps that time.
void GameHolder::stopClock() {
    _timer->stop();
    if (_startedAt) _elapsedSeconds = static_cast<double>(now() - *_startedAt) / 1000.0;
    _startedAt.reset();
}

QCoro::Task<> GameHolder::finishGame() {
    QPointer<GameHolder> self(this);
    const quint64 token = _gameToken;
    // Must come before finishOnCore, whose overrides pass elapsedSeconds() to the core.
    stopClock();
    _phase = GamePhase::complete;
    onFinishStarted();
    notify();
    if (!_selectedDifficulty) {
        log("finishGame error: ", QStringLiteral("no difficulty selected"));
        co_return;
    }
    const QString difficulty = *_selectedDifficulty;
    try {
        GameScore score = co_await finishOnCore(difficulty);
        if (!self || token != _gameToken) co_return;
        _lastScore = std::move(score);
        notify();
        // loadTopScores catches its own failure and leaves an empty list, so computeRank still
        // runs. The token is checked again because this is a second wait.
        co_await loadTopScores();
        if (!self || token != _gameToken) co_return;
        computeRank();
        notify();
    } catch (...) {
        if (self) log("finishGame error: ", errorText(std::current_exception()));
    }
}

QCoro::Task<> GameHolder::loadTopScores() {
    QPointer<GameHolder> self(this);
    try {
        std::vector<GameScore> top = co_await fetchTopScores();
        if (!self) co_return;
        for (GameScore& s : top) s.newAchievements.clear();
        _topScores = std::move(top);
    } catch (...) {
        if (!self) co_return;
        log("loadTopScores error: ", errorText(std::current_exception()));
        _topScores.clear();
    }
    notify();
}

void GameHolder::computeRank() {
    _rank = game_rules::rank(_lastScore, _topScores);
    // An empty rank compares unequal to 1, so no rank means no new best.
    _isNewBest = _rank == 1;
}

void GameHolder::backToSetup(bool again) {
    // Raised first, so a deal, a scoring or a memory pair check still under way is stale from here
    // on.
    ++_gameToken;
    if (!again) {
        _timer->stop();
        _startedAt.reset();
    }
    _phase = GamePhase::setup;
    _error.reset();
    _lastScore.reset();
    _rank.reset();
    _isNewBest = false;
    _elapsedSeconds = 0;
    clearGame(again);
    notify();
}

QCoro::Task<> GameHolder::playAgain() {
    QPointer<GameHolder> self(this);
    backToSetup(true);
    co_await startGame();
}

void GameHolder::resetToSetup() { backToSetup(false); }

// ---- Network leaderboard

QCoro::Task<> GameHolder::loadCachedScores() {
    QPointer<GameHolder> self(this);
    try {
        std::vector<GameLeaderboardEntry> entries = co_await fetchLeaderboard();
        if (!self) co_return;
        _networkScores = std::move(entries);
        notify();
    } catch (...) {
        if (self) log("loadCachedScores error: ", errorText(std::current_exception()));
    }
}

QCoro::Task<> GameHolder::loadNetworkLeaderboard() {
    QPointer<GameHolder> self(this);
    co_await loadCachedScores();
    if (!self) co_return;
    // Spawned, not awaited: the caller's task ends after the cached list was loaded, while the
    // peers are still being asked.
    zone::spawn(syncPeersInBackground());
}

QCoro::Task<> GameHolder::syncPeersInBackground() {
    // The manual refresh uses refreshOnCore too, so the background one gives way while either is
    // running.
    if (_isSyncingPeers || _isRefreshingNetwork) co_return;
    QPointer<GameHolder> self(this);
    _isSyncingPeers = true;
    try {
        std::vector<GameLeaderboardEntry> entries = co_await refreshOnCore();
        if (!self) co_return;
        _networkScores = std::move(entries);
        _isSyncingPeers = false;
        notify();
    } catch (...) {
        if (!self) co_return;
        log("background sync error: ", errorText(std::current_exception()));
        _isSyncingPeers = false;
    }
}

QCoro::Task<> GameHolder::refreshNetworkLeaderboard() {
    if (_isRefreshingNetwork) co_return;
    QPointer<GameHolder> self(this);
    _isRefreshingNetwork = true;
    _networkRefreshTimedOut = false;
    notify();
    const qint64 startedAt = now();
    const Timings timings = _timings;
    co_await QCoro::sleepFor(std::chrono::milliseconds(timings.refreshSettleMs));
    if (!self) co_return;
    auto slot = std::make_shared<GameRefreshSlot>();
    // The late answer of a refresh past its limit lands in its own slot, which nobody reads.
    zone::spawn(game_holder::settleRefresh(refreshOnCore(), slot));
    // A refresh that answered without suspending has already emitted settled(); waiting for the
    // signal now would run to the limit.
    bool answered = slot->done;
    if (!answered) {
        const auto waited = co_await qCoro(slot.get(), &GameRefreshSlot::settled, std::chrono::milliseconds(timings.refreshLimitMs));
        // No value from the wait means the time ran out; done is read as well in case the answer
        // landed just then.
        answered = waited.has_value() || slot->done;
    }
    if (!self) co_return;
    if (!answered) {
        _networkRefreshTimedOut = true;
        qWarning().noquote() << QString::fromLatin1(logName()) + QStringLiteral(": refreshNetworkLeaderboard timed out, reloading cache");
        co_await loadCachedScores();
        if (!self) co_return;
    } else if (slot->failure) {
        log("refreshNetworkLeaderboard error: ", *slot->failure);
    } else {
        _networkScores = slot->entries;
    }
    // Keeps the busy flag up for a minimum time, counted from before the settle pause: 50 ms of
    // pause and 200 ms of answer make 250 spent, so 550 of 800 remain.
    const qint64 spent = now() - startedAt;
    if (spent < timings.refreshMinBusyMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(timings.refreshMinBusyMs - spent));
        if (!self) co_return;
    }
    _isRefreshingNetwork = false;
    notify();
}

void GameHolder::subscribeToLeaderboardPush() {
    if (_subscribeTried) return;
    // Set before the attempt, so a failed one is not repeated.
    _subscribeTried = true;
    QPointer<GameHolder> self(this);
    try {
        _subscription = _games.subscribeLeaderboardChanges(
            [self] {
                if (self) zone::spawn(self->loadCachedScores());
            },
            [self](const QString& e) {
                if (self) self->log("leaderboard stream error: ", e);
            });
    } catch (...) {
        log("leaderboard stream error: ", errorText(std::current_exception()));
    }
}

QCoro::Task<> GameHolder::resetScores() {
    QPointer<GameHolder> self(this);
    try {
        co_await resetOnCore();
    } catch (...) {
        if (self) log("resetScores error: ", errorText(std::current_exception()));
    }
    if (!self) co_return;
    // The network list is fetched again below; the top list stays empty until loadTopScores runs.
    _topScores.clear();
    _networkScores.clear();
    notify();
    co_await loadCachedScores();
}
