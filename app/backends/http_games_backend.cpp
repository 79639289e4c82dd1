/*
 * Serves gamification status, the yearly goal and the leaderboard over HTTP, and refuses the
 * hangman, memory and puzzle games as well as the achievement check. Replies pass through the
 * typed gamification models, which check them, and are then copied into the core's wire structs.
 * Errors are treated in two ways: status and goal calls let them reach the caller, while the
 * leaderboard calls log them and go on with an empty board or the one the server already has.
 * Refreshing is therefore two steps, asking the server to refresh and then reading the board, and
 * the read happens even if the first request is refused.
 */
#include "backends/http_games_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "models/gamification_status.h"

namespace {

using http_backend::objectOf;
using http_backend::request;

const QString kGamesLeaderboardPath = QStringLiteral("/api/gamification/leaderboard");

// Throws in every case, so the `co_return` after each call to it is never reached. `what` is the
// method name that opens the message.
[[noreturn]] void gamesUnsupported(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("%1 is only available over FFI").arg(QLatin1String(what)));
}

// A missing key or a value that is not a string becomes an empty text.
std::string gamesText(const QJsonValue& v) { return v.toString().toStdString(); }

corewire::CoreTrackProgress trackOfStatus(const TrackProgress& t) {
    return {.level = t.level, .progress = static_cast<float>(t.progress), .current = t.current,
            .nextThreshold = t.nextThreshold};
}

// Keeps the order of the incoming list; nothing is sorted or ranked here.
std::vector<corewire::CoreLeaderboardEntry> entriesOfJson(const QList<LeaderboardEntry>& entries) {
    std::vector<corewire::CoreLeaderboardEntry> out;
    for (const LeaderboardEntry& entry : entries) {
        out.push_back({.libraryName = entry.libraryName.toStdString(),
                       .level = entry.level,
                       .current = entry.current,
                       .isSelf = entry.isSelf,
                       .peerId = entry.peerId});
    }
    return out;
}

// The switched-off module is the user's choice: nothing to warn about.
bool gamificationOff(const QString& text) { return text.contains(QLatin1String("gamification is disabled")); }

}  // namespace

// The values come from two places: the checked model supplies the tracks, current streak, recent
// achievements and reading goal, and the raw object supplies the rest. A new field has to be taken
// from one of the two by hand.
corewire::CoreGamificationStatus HttpGamesBackend::statusFromJson(const QJsonObject& o) {
    // A key of the wrong kind refuses the whole status; past this every value has its kind.
    const GamificationStatus read = GamificationStatus::fromJson(o);
    corewire::CoreGamificationStatus s;
    s.collector = trackOfStatus(read.collector);
    s.reader = trackOfStatus(read.reader);
    s.lender = trackOfStatus(read.lender);
    s.cataloguer = trackOfStatus(read.cataloguer);
    const QJsonObject streak = o.value(QStringLiteral("streak")).toObject();
    // The two halves have different sources: the current streak from the model, the longest from
    // the raw object, where a missing key gives 0.
    s.streak = {.current = read.streak.current, .longest = streak.value(QStringLiteral("longest")).toInt()};
    for (const QString& id : read.recentAchievements) s.recentAchievements.push_back(id.toStdString());
    const QJsonObject config = o.value(QStringLiteral("config")).toObject();
    s.config = {.achievementsStyle = gamesText(config.value(QStringLiteral("achievements_style"))),
                .readingGoalYearly = read.config.readingGoalYearly,
                .readingGoalProgress = read.config.readingGoalProgress,
                .totalBooksRead = config.value(QStringLiteral("total_books_read")).toInt()};
    s.level = gamesText(o.value(QStringLiteral("level")));
    // JSON numbers are read as doubles and then cast to 64 bits, which is exact for whole numbers
    // up to 2^53.
    s.loansCount = static_cast<qint64>(o.value(QStringLiteral("loans_count")).toDouble());
    s.editsCount = static_cast<qint64>(o.value(QStringLiteral("edits_count")).toDouble());
    s.nextLevelProgress = static_cast<float>(o.value(QStringLiteral("next_level_progress")).toDouble());
    s.badgeUrl = gamesText(o.value(QStringLiteral("badge_url")));
    return s;
}

corewire::CoreLeaderboardResponse HttpGamesBackend::leaderboardFromJson(const QJsonObject& o) {
    const GamificationLeaderboard read = GamificationLeaderboard::fromJson(o);
    corewire::CoreLeaderboardResponse board;
    board.collector = entriesOfJson(read.of(GamificationTrack::Collector));
    board.reader = entriesOfJson(read.of(GamificationTrack::Reader));
    board.lender = entriesOfJson(read.of(GamificationTrack::Lender));
    board.cataloguer = entriesOfJson(read.of(GamificationTrack::Cataloguer));
    // Without a refresh time in the reply the field keeps its default, so it is not filled with an
    // empty text.
    if (read.lastRefreshed) board.lastRefreshed = read.lastRefreshed->toStdString();
    return board;
}

// Takes the send function by value, so the coroutine holds its own copy while it waits. A
// `BackendError` ends here and the task finishes normally, which lets `refreshLeaderboard` go on
// to read the board; an exception of another type would still pass through.
QCoro::Task<> HttpGamesBackend::askLeaderboardRefresh(Backends::Send send) {
    HttpRequest refresh = request("POST", QStringLiteral("/api/gamification/refresh-leaderboard"));
    // Sets this request's own limit of 15 seconds for the answer, which also bounds how long the
    // following board read is held up.
    refresh.receiveTimeout = std::chrono::seconds(15);
    std::optional<QString> failure;
    try {
        const QString what = QStringLiteral("Refresh leaderboard failed");
        co_await http_backend::send(send, std::move(refresh), what);
    } catch (const BackendError& e) {
        // A 403 is passed over without a word; with another status, such as 500, the message is
        // kept and logged below.
        if (e.status() != 403) failure = QString::fromUtf8(e.what());
    }
    if (failure) qWarning().noquote() << QStringLiteral("Refresh leaderboard failed, falling back to cached (") + *failure + u')';
}

// This method and the other game methods down to `resetPuzzleScores` send no request. The
// `co_return` is what makes them coroutines, so `Unsupported` is stored in the task and thrown
// when the caller awaits it. Without it the function would no longer compile as a coroutine and
// the throw would happen at the call.
QCoro::Task<QStringList> HttpGamesBackend::getHangmanDifficulties() {
    gamesUnsupported("getHangmanDifficulties");
    co_return {};
}
QCoro::Task<corewire::CoreHangmanSetup> HttpGamesBackend::setupHangman(QString, QStringList) {
    gamesUnsupported("setupHangman");
    co_return {};
}
QCoro::Task<corewire::CoreHangmanScore> HttpGamesBackend::finishHangman(QString, QString, int, int, bool, double) {
    gamesUnsupported("finishHangman");
    co_return {};
}
QCoro::Task<std::vector<corewire::CoreHangmanScore>> HttpGamesBackend::getHangmanTopScores() {
    gamesUnsupported("getHangmanTopScores");
    co_return {};
}
QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> HttpGamesBackend::getHangmanLeaderboard() {
    gamesUnsupported("getHangmanLeaderboard");
    co_return {};
}
QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> HttpGamesBackend::refreshHangmanLeaderboard() {
    gamesUnsupported("refreshHangmanLeaderboard");
    co_return {};
}
QCoro::Task<> HttpGamesBackend::resetHangmanScores() {
    gamesUnsupported("resetHangmanScores");
    co_return;
}
QCoro::Task<QStringList> HttpGamesBackend::getMemoryDifficulties() {
    gamesUnsupported("getMemoryDifficulties");
    co_return {};
}
QCoro::Task<std::vector<corewire::CoreMemoryCard>> HttpGamesBackend::setupMemoryGame(QString) {
    gamesUnsupported("setupMemoryGame");
    co_return {};
}
QCoro::Task<corewire::CoreMemoryScore> HttpGamesBackend::finishMemoryGame(QString, int, int, double) {
    gamesUnsupported("finishMemoryGame");
    co_return {};
}
QCoro::Task<std::vector<corewire::CoreMemoryScore>> HttpGamesBackend::getMemoryTopScores() {
    gamesUnsupported("getMemoryTopScores");
    co_return {};
}
QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> HttpGamesBackend::getMemoryLeaderboard() {
    gamesUnsupported("getMemoryLeaderboard");
    co_return {};
}
QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> HttpGamesBackend::refreshMemoryLeaderboard() {
    gamesUnsupported("refreshMemoryLeaderboard");
    co_return {};
}
QCoro::Task<> HttpGamesBackend::resetMemoryScores() {
    gamesUnsupported("resetMemoryScores");
    co_return;
}
QCoro::Task<QStringList> HttpGamesBackend::getPuzzleDifficulties() {
    gamesUnsupported("getPuzzleDifficulties");
    co_return {};
}
QCoro::Task<corewire::CorePuzzleBoard> HttpGamesBackend::setupPuzzle(QString) {
    gamesUnsupported("setupPuzzle");
    co_return {};
}
QCoro::Task<corewire::CorePuzzleScore> HttpGamesBackend::finishPuzzle(QString, int, int, int, double) {
    gamesUnsupported("finishPuzzle");
    co_return {};
}
QCoro::Task<std::vector<corewire::CorePuzzleScore>> HttpGamesBackend::getPuzzleTopScores() {
    gamesUnsupported("getPuzzleTopScores");
    co_return {};
}
QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> HttpGamesBackend::getPuzzleLeaderboard() {
    gamesUnsupported("getPuzzleLeaderboard");
    co_return {};
}
QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> HttpGamesBackend::refreshPuzzleLeaderboard() {
    gamesUnsupported("refreshPuzzleLeaderboard");
    co_return {};
}
QCoro::Task<> HttpGamesBackend::resetPuzzleScores() {
    gamesUnsupported("resetPuzzleScores");
    co_return;
}

// The standalone server has no stream of leaderboard changes.
std::unique_ptr<LeaderboardChangeSubscription> HttpGamesBackend::subscribeLeaderboardChanges(std::function<void()>,
                                                                                             std::function<void(QString)>) {
    // Neither callback is kept, so neither is ever called, and the caller receives a null
    // subscription.
    return nullptr;
}

// Nothing is caught here: both a failed request and a status the model refuses reach the caller,
// unlike in `getLeaderboard`.
QCoro::Task<corewire::CoreGamificationStatus> HttpGamesBackend::getUserStatus() {
    HttpRequest status = request("GET", QStringLiteral("/api/user/status"));
    const QString what = QStringLiteral("User status failed");
    const HttpResponse reply = co_await http_backend::send(_transport, std::move(status), what);
    co_return statusFromJson(objectOf(reply));
}

QCoro::Task<> HttpGamesBackend::updateGamificationConfig(int readingGoalYearly) {
    // Only the yearly goal is sent, for example {"reading_goal_yearly": 24}; the other config
    // values are not part of the body.
    const QJsonObject body{{QStringLiteral("reading_goal_yearly"), readingGoalYearly}};
    HttpRequest update = request("PUT", QStringLiteral("/api/user/config"), body);
    const QString what = QStringLiteral("Gamification config update failed");
    co_await http_backend::send(_transport, std::move(update), what);
}

// The levels come from a core in this process only; a server's are never compared.
QCoro::Task<std::optional<TrackLevels>> HttpGamesBackend::trackLevels() { co_return std::nullopt; }

QCoro::Task<QStringList> HttpGamesBackend::checkAchievements() {
    gamesUnsupported("checkAchievements");
    co_return {};
}

// A `BackendError` or a malformed board ends as an empty board, so a caller cannot tell it from a
// board without entries. The two handlers differ only in what they log.
QCoro::Task<corewire::CoreLeaderboardResponse> HttpGamesBackend::getLeaderboard() {
    std::optional<QString> failure;
    try {
        HttpRequest board = request("GET", kGamesLeaderboardPath);
        const QString what = QStringLiteral("Leaderboard failed");
        const HttpResponse reply = co_await http_backend::send(_transport, std::move(board), what);
        // Parsing stays inside the `try` so that a board of the wrong shape reaches the
        // `GamificationJsonError` handler below.
        co_return leaderboardFromJson(objectOf(reply));
    } catch (const BackendError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const GamificationJsonError& e) {
        qWarning().noquote() << QStringLiteral("Leaderboard fetch failed: ") + QString::fromUtf8(e.what());
        co_return corewire::CoreLeaderboardResponse{};
    }
    // Reached only after a `BackendError`, since the other paths have already returned, so
    // `failure` is set. The choice rests on the message text: if it contains "gamification is
    // disabled" the empty board is returned without a warning, and a change to that wording would
    // bring the warning back.
    if (!gamificationOff(*failure)) {
        qWarning().noquote() << QStringLiteral("Leaderboard: server unavailable, returning empty (") + *failure + u')';
    }
    co_return corewire::CoreLeaderboardResponse{};
}

QCoro::Task<corewire::CoreLeaderboardResponse> HttpGamesBackend::refreshLeaderboard() {
    // The refresh must finish before the read, or the board could be the older one. It reports no
    // result, so after a failed refresh the read returns what the server has.
    co_await askLeaderboardRefresh(_transport);
    co_return co_await getLeaderboard();
}

// Finishes at once without a request, and the flag has no effect.
QCoro::Task<> HttpGamesBackend::refreshAllLeaderboards(bool) { co_return; }
