#include "backends/http_games_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"

namespace {

using http_backend::objectOf;
using http_backend::request;

const QString kGamesLeaderboardPath = QStringLiteral("/api/gamification/leaderboard");

[[noreturn]] void gamesUnsupported(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("%1 is only available over FFI").arg(QLatin1String(what)));
}

std::string gamesText(const QJsonValue& v) { return v.toString().toStdString(); }

corewire::CoreTrackProgress trackOfJson(const QJsonValue& value) {
    const QJsonObject o = value.toObject();
    return {.level = o.value(QStringLiteral("level")).toInt(),
            .progress = static_cast<float>(o.value(QStringLiteral("progress")).toDouble()),
            .current = o.value(QStringLiteral("current")).toInteger(),
            .nextThreshold = o.value(QStringLiteral("next_threshold")).toInt()};
}

std::vector<corewire::CoreLeaderboardEntry> entriesOfJson(const QJsonValue& value) {
    std::vector<corewire::CoreLeaderboardEntry> out;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject o = item.toObject();
        corewire::CoreLeaderboardEntry e;
        e.libraryName = gamesText(o.value(QStringLiteral("library_name")));
        e.level = o.value(QStringLiteral("level")).toInt();
        e.current = o.value(QStringLiteral("current")).toInteger();
        e.isSelf = o.value(QStringLiteral("is_self")).toBool();
        const QJsonValue peer = o.value(QStringLiteral("peer_id"));
        if (peer.isDouble()) e.peerId = peer.toInt();
        out.push_back(std::move(e));
    }
    return out;
}

// The switched-off module is the user's choice: nothing to warn about.
bool gamificationOff(const QString& text) { return text.contains(QLatin1String("gamification is disabled")); }

}  // namespace

corewire::CoreGamificationStatus HttpGamesBackend::statusFromJson(const QJsonObject& o) {
    corewire::CoreGamificationStatus s;
    const QJsonObject tracks = o.value(QStringLiteral("tracks")).toObject();
    s.collector = trackOfJson(tracks.value(QStringLiteral("collector")));
    s.reader = trackOfJson(tracks.value(QStringLiteral("reader")));
    s.lender = trackOfJson(tracks.value(QStringLiteral("lender")));
    s.cataloguer = trackOfJson(tracks.value(QStringLiteral("cataloguer")));
    const QJsonObject streak = o.value(QStringLiteral("streak")).toObject();
    s.streak = {.current = streak.value(QStringLiteral("current")).toInt(),
                .longest = streak.value(QStringLiteral("longest")).toInt()};
    for (const QJsonValue& id : o.value(QStringLiteral("recent_achievements")).toArray()) s.recentAchievements.push_back(gamesText(id));
    const QJsonObject config = o.value(QStringLiteral("config")).toObject();
    s.config = {.achievementsStyle = gamesText(config.value(QStringLiteral("achievements_style"))),
                .readingGoalYearly = config.value(QStringLiteral("reading_goal_yearly")).toInt(),
                .readingGoalProgress = config.value(QStringLiteral("reading_goal_progress")).toInt(),
                .totalBooksRead = config.value(QStringLiteral("total_books_read")).toInt()};
    s.level = gamesText(o.value(QStringLiteral("level")));
    s.loansCount = o.value(QStringLiteral("loans_count")).toInteger();
    s.editsCount = o.value(QStringLiteral("edits_count")).toInteger();
    s.nextLevelProgress = static_cast<float>(o.value(QStringLiteral("next_level_progress")).toDouble());
    s.badgeUrl = gamesText(o.value(QStringLiteral("badge_url")));
    return s;
}

corewire::CoreLeaderboardResponse HttpGamesBackend::leaderboardFromJson(const QJsonObject& o) {
    corewire::CoreLeaderboardResponse board;
    board.collector = entriesOfJson(o.value(QStringLiteral("collector")));
    board.reader = entriesOfJson(o.value(QStringLiteral("reader")));
    board.lender = entriesOfJson(o.value(QStringLiteral("lender")));
    board.cataloguer = entriesOfJson(o.value(QStringLiteral("cataloguer")));
    const QJsonValue refreshed = o.value(QStringLiteral("last_refreshed"));
    if (refreshed.isString()) board.lastRefreshed = refreshed.toString().toStdString();
    return board;
}

QCoro::Task<> HttpGamesBackend::askLeaderboardRefresh(Backends::Send send) {
    HttpRequest refresh = request("POST", QStringLiteral("/api/gamification/refresh-leaderboard"));
    refresh.receiveTimeout = std::chrono::seconds(15);
    std::optional<QString> failure;
    try {
        const QString what = QStringLiteral("Refresh leaderboard failed");
        co_await http_backend::send(send, std::move(refresh), what);
    } catch (const BackendError& e) {
        if (e.status() != 403) failure = QString::fromUtf8(e.what());
    }
    if (failure) qWarning().noquote() << QStringLiteral("Refresh leaderboard failed, falling back to cached (") + *failure + u')';
}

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

QCoro::Task<corewire::CoreGamificationStatus> HttpGamesBackend::getUserStatus() {
    HttpRequest status = request("GET", QStringLiteral("/api/user/status"));
    const QString what = QStringLiteral("User status failed");
    const HttpResponse reply = co_await http_backend::send(_transport, std::move(status), what);
    co_return statusFromJson(objectOf(reply));
}

QCoro::Task<> HttpGamesBackend::updateGamificationConfig(int readingGoalYearly) {
    const QJsonObject body{{QStringLiteral("reading_goal_yearly"), readingGoalYearly}};
    HttpRequest update = request("PUT", QStringLiteral("/api/user/config"), body);
    const QString what = QStringLiteral("Gamification config update failed");
    co_await http_backend::send(_transport, std::move(update), what);
}

QCoro::Task<QStringList> HttpGamesBackend::checkAchievements() {
    gamesUnsupported("checkAchievements");
    co_return {};
}

QCoro::Task<corewire::CoreLeaderboardResponse> HttpGamesBackend::getLeaderboard() {
    std::optional<QString> failure;
    try {
        HttpRequest board = request("GET", kGamesLeaderboardPath);
        const QString what = QStringLiteral("Leaderboard failed");
        const HttpResponse reply = co_await http_backend::send(_transport, std::move(board), what);
        co_return leaderboardFromJson(objectOf(reply));
    } catch (const BackendError& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!gamificationOff(*failure)) {
        qWarning().noquote() << QStringLiteral("Leaderboard: server unavailable, returning empty (") + *failure + u')';
    }
    co_return corewire::CoreLeaderboardResponse{};
}

QCoro::Task<corewire::CoreLeaderboardResponse> HttpGamesBackend::refreshLeaderboard() {
    co_await askLeaderboardRefresh(_transport);
    co_return co_await getLeaderboard();
}

QCoro::Task<> HttpGamesBackend::refreshAllLeaderboards(bool) { co_return; }
