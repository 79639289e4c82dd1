/*
 * Answers the games and gamification calls by awaiting the matching call on FfiService and handing
 * its record back unchanged. A failure in a game call passes on to the caller, while getUserStatus
 * and getLeaderboard log it and answer a neutral value, and refreshAllLeaderboards logs it and
 * carries on. Leaderboard changes bypass FfiService: they come from a core stream, and the
 * returned subscription object keeps that stream open for as long as it lives. refreshLeaderboard
 * is the one call that goes to the local server first and then reads the result through the core.
 */
#include "backends/native_games_backend.h"

#include <QDebug>

#include "backends/http_games_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_stream.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

// The core is held by reference and has to outlive this object. The send function is moved in and
// serves refreshLeaderboard alone.
NativeGamesBackend::NativeGamesBackend(FfiService& core, Backends::Send localServer)
    : _core(core), _localServer(std::move(localServer)) {}

QCoro::Task<QStringList> NativeGamesBackend::getHangmanDifficulties() { co_return co_await _core.getHangmanDifficulties(); }

// Parameters come by value throughout because a coroutine may outlive the caller's statement: the
// copies live in its frame until the core has answered, where a reference could dangle.
QCoro::Task<corewire::CoreHangmanSetup> NativeGamesBackend::setupHangman(QString difficulty, QStringList playedWordIds) {
    co_return co_await _core.setupHangman(difficulty, playedWordIds);
}

// The round's figures go to the core as they are, without a range check here. The caller gets back
// the score record the core made of them, not an echo of its own arguments.
QCoro::Task<corewire::CoreHangmanScore> NativeGamesBackend::finishHangman(QString wordId, QString difficulty, int errors,
                                                                          int hintsUsed, bool won, double elapsedSeconds) {
    co_return co_await _core.finishHangman(wordId, difficulty, errors, hintsUsed, won, elapsedSeconds);
}

QCoro::Task<std::vector<corewire::CoreHangmanScore>> NativeGamesBackend::getHangmanTopScores() {
    co_return co_await _core.getHangmanTopScores();
}

QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> NativeGamesBackend::getHangmanLeaderboard() {
    co_return co_await _core.getHangmanLeaderboard();
}

// Unlike refreshLeaderboard, this refresh goes straight through the core and needs no local
// server.
QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> NativeGamesBackend::refreshHangmanLeaderboard() {
    co_return co_await _core.refreshHangmanLeaderboard();
}

QCoro::Task<> NativeGamesBackend::resetHangmanScores() { co_await _core.resetHangmanScores(); }

QCoro::Task<QStringList> NativeGamesBackend::getMemoryDifficulties() { co_return co_await _core.getMemoryDifficulties(); }

QCoro::Task<std::vector<corewire::CoreMemoryCard>> NativeGamesBackend::setupMemoryGame(QString difficulty) {
    co_return co_await _core.setupMemoryGame(difficulty);
}

QCoro::Task<corewire::CoreMemoryScore> NativeGamesBackend::finishMemoryGame(QString difficulty, int errors, int totalPairs,
                                                                            double elapsedSeconds) {
    co_return co_await _core.finishMemoryGame(difficulty, errors, totalPairs, elapsedSeconds);
}

QCoro::Task<std::vector<corewire::CoreMemoryScore>> NativeGamesBackend::getMemoryTopScores() {
    co_return co_await _core.getMemoryTopScores();
}

QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> NativeGamesBackend::getMemoryLeaderboard() {
    co_return co_await _core.getMemoryLeaderboard();
}

QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> NativeGamesBackend::refreshMemoryLeaderboard() {
    co_return co_await _core.refreshMemoryLeaderboard();
}

QCoro::Task<> NativeGamesBackend::resetMemoryScores() { co_await _core.resetMemoryScores(); }

QCoro::Task<QStringList> NativeGamesBackend::getPuzzleDifficulties() { co_return co_await _core.getPuzzleDifficulties(); }

QCoro::Task<corewire::CorePuzzleBoard> NativeGamesBackend::setupPuzzle(QString difficulty) {
    co_return co_await _core.setupPuzzle(difficulty);
}

// Both the moves made and the par are passed in by the caller; nothing here remembers the board
// that setupPuzzle dealt.
QCoro::Task<corewire::CorePuzzleScore> NativeGamesBackend::finishPuzzle(QString difficulty, int gridSize, int moves,
                                                                        int parMoves, double elapsedSeconds) {
    co_return co_await _core.finishPuzzle(difficulty, gridSize, moves, parMoves, elapsedSeconds);
}

QCoro::Task<std::vector<corewire::CorePuzzleScore>> NativeGamesBackend::getPuzzleTopScores() {
    co_return co_await _core.getPuzzleTopScores();
}

QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> NativeGamesBackend::getPuzzleLeaderboard() {
    co_return co_await _core.getPuzzleLeaderboard();
}

QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> NativeGamesBackend::refreshPuzzleLeaderboard() {
    co_return co_await _core.refreshPuzzleLeaderboard();
}

QCoro::Task<> NativeGamesBackend::resetPuzzleScores() { co_await _core.resetPuzzleScores(); }

namespace {

// Binds a stream subscription to the lifetime of an object: whoever holds the pointer keeps
// receiving changes, and destroying it cancels the stream.
class NativeLeaderboardSubscription final : public LeaderboardChangeSubscription {
public:
    explicit NativeLeaderboardSubscription(core_bridge::StreamSubscription s) : _s(std::move(s)) {}
    ~NativeLeaderboardSubscription() override { _s.cancel(); }

private:
    core_bridge::StreamSubscription _s;
};

}  // namespace

// A plain function, not a coroutine, so listening has begun by the time it returns. The event's
// content is dropped: the listener learns that something changed and has to read the leaderboards
// again. Either callback may be empty, hence the tests, since calling an empty std::function
// throws. The caller must keep the returned pointer, because letting it go cancels the
// subscription at once.
std::unique_ptr<LeaderboardChangeSubscription> NativeGamesBackend::subscribeLeaderboardChanges(
    std::function<void()> onChange, std::function<void(QString)> onError) {
    core_bridge::CoreStream<corewire::CoreLeaderboardChangedEvent> stream = core_api::subscribeLeaderboardChanges();
    core_bridge::StreamSubscription s = stream.listen(
        [onChange](const corewire::CoreLeaderboardChangedEvent&) { if (onChange) onChange(); },
        [onError](std::exception_ptr e) { if (onError) onError(errorText(e)); });
    return std::make_unique<NativeLeaderboardSubscription>(std::move(s));
}

// A core failure never reaches the caller, who gets neutralStatus() instead. Success returns from
// inside the try, so the lines after the handler run only once `failure` has been filled, which is
// why it is dereferenced without a test.
QCoro::Task<corewire::CoreGamificationStatus> NativeGamesBackend::getUserStatus() {
    std::optional<QString> failure;
    try {
        co_return co_await _core.getGamificationStatus();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("FFI getUserStatus error: ") + *failure;
    co_return neutralStatus();
}

QCoro::Task<> NativeGamesBackend::updateGamificationConfig(int readingGoalYearly) {
    co_await _core.updateGamificationConfig(readingGoalYearly);
}

// Asks whether the core is up before calling it and answers nullopt if not. A failed status read
// is not caught here, unlike in getUserStatus, so the caller can tell it from a neutral status.
QCoro::Task<std::optional<TrackLevels>> NativeGamesBackend::trackLevels() {
    if (!_core.initialized()) co_return std::nullopt;
    const corewire::CoreGamificationStatus status = co_await _core.getGamificationStatus();
    co_return GamificationStatus::fromCore(status).levels();
}

QCoro::Task<QStringList> NativeGamesBackend::checkAchievements() { co_return co_await _core.checkAchievements(); }

// Answers an empty response on failure, so an empty leaderboard may also mean that the read
// failed. The disabled case is known only by the core's wording, matched with case: if that text
// changes, switched-off gamification starts to fill the log with warnings.
QCoro::Task<corewire::CoreLeaderboardResponse> NativeGamesBackend::getLeaderboard() {
    std::optional<QString> failure;
    try {
        co_return co_await _core.getGamificationLeaderboard();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Switched off is the user's choice, not a fault.
    if (!failure->contains(QLatin1String("gamification is disabled"))) {
        qWarning().noquote() << QStringLiteral("FFI getLeaderboard error: ") + *failure;
    }
    co_return corewire::CoreLeaderboardResponse{};
}

QCoro::Task<corewire::CoreLeaderboardResponse> NativeGamesBackend::refreshLeaderboard() {
    // Taken before the first wait and kept in the coroutine's own frame. Reading the member
    // `_alive` after the wait would touch an object that may already be gone; the local weak_ptr
    // can still be asked.
    const std::weak_ptr<int> alive = _alive;
    // If this throws, the read below does not run and the caller gets the failure.
    co_await HttpGamesBackend::askLeaderboardRefresh(_localServer);
    // The backends may have gone while the server answered (the window closed).
    if (alive.expired()) co_return corewire::CoreLeaderboardResponse{};
    co_return co_await getLeaderboard();
}

// Failures end here with a warning, so the caller cannot tell a failed run from a good one and
// must not rely on fresh leaderboards afterwards.
QCoro::Task<> NativeGamesBackend::refreshAllLeaderboards(bool metered) {
    try {
        co_await _core.refreshAllLeaderboards(metered);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Leaderboard pre-warm failed (non-fatal): ") +
                                    errorText(std::current_exception());
    }
}
