/*
 * Converts the core's score and leaderboard structs into the Qt records the app keeps, and formats
 * times and scores as text. Each game has its own fromCore overload, and all three fill the same
 * GameScore type. Fields a game doesn't have keep the record's defaults, so readers need to know
 * which game a score belongs to.
 */
#include "state/game_records.h"

#include <cmath>

namespace game_records_cpp {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Keeps the order of the ids; an empty vector gives an empty list.
QStringList texts(const std::vector<std::string>& ids) {
    QStringList out;
    for (const std::string& id : ids) out.append(q(id));
    return out;
}

}  // namespace game_records_cpp

namespace game_records {

// Minutes and seconds, each padded to two digits, with the fraction cut off: 125.9 gives 02:05.
// Negative input counts as 0. There are no hours, and the width is a minimum, so 6000 gives
// 100:00.
QString formattedTime(double elapsedSeconds) {
    const double t = std::max(0.0, elapsedSeconds);
    const auto minutes = static_cast<long long>(t / 60);
    const auto seconds = static_cast<int>(std::fmod(t, 60.0));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

// Rounds halves away from zero: 99.5 becomes 100.
QString formattedScore(double score) { return QString::number(static_cast<long long>(std::round(score))); }

// Like formattedTime but without padding the minutes: 65 gives 1:05.
QString shortTime(double elapsedSeconds) {
    const double t = std::max(0.0, elapsedSeconds);
    const auto minutes = static_cast<long long>(t / 60);
    const auto seconds = static_cast<int>(std::fmod(t, 60.0));
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

}  // namespace game_records

QString GameScore::formattedScore() const { return game_records::formattedScore(score); }
QString GameScore::formattedTime() const { return game_records::formattedTime(elapsedSeconds); }

GameScore GameScore::fromCore(const corewire::CoreHangmanScore& s) {
    using namespace game_records_cpp;
    GameScore out;
    // The core's id is optional; without one the record keeps its default.
    if (s.id) out.id = *s.id;
    out.difficulty = q(s.difficulty);
    out.elapsedSeconds = s.elapsedSeconds;
    out.errors = s.errors;
    out.hintsUsed = s.hintsUsed;
    out.won = s.won;
    out.score = s.score;
    out.playedAt = q(s.playedAt);
    out.newAchievements = texts(s.newAchievements);
    return out;
}

// Memory has no hints and no won flag, so those two stay at their defaults.
GameScore GameScore::fromCore(const corewire::CoreMemoryScore& s) {
    using namespace game_records_cpp;
    GameScore out;
    if (s.id) out.id = *s.id;
    out.difficulty = q(s.difficulty);
    out.elapsedSeconds = s.elapsedSeconds;
    out.errors = s.errors;
    out.score = s.score;
    out.playedAt = q(s.playedAt);
    out.newAchievements = texts(s.newAchievements);
    return out;
}

GameScore GameScore::fromCore(const corewire::CorePuzzleScore& s) {
    using namespace game_records_cpp;
    GameScore out;
    if (s.id) out.id = *s.id;
    out.difficulty = q(s.difficulty);
    out.elapsedSeconds = s.elapsedSeconds;
    // Moves and par take the place of the error count here.
    out.moves = s.moves;
    out.parMoves = s.parMoves;
    out.score = s.score;
    out.playedAt = q(s.playedAt);
    out.newAchievements = texts(s.newAchievements);
    return out;
}

QString GameLeaderboardEntry::formattedScore() const { return game_records::formattedScore(score); }

GameLeaderboardEntry GameLeaderboardEntry::fromCore(const corewire::CoreGameLeaderboardLine& line) {
    return {.libraryName = QString::fromStdString(line.libraryName),
            .score = line.score,
            .difficulty = QString::fromStdString(line.difficulty),
            .isSelf = line.isSelf};
}
