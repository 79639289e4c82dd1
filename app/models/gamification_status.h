#pragma once

// The gamification state the core computes, as the application reads it: four tracks with their
// levels, the daily streak, the latest achievements and the yearly reading goal, plus one
// library's line of the network leaderboard. The application never computes a level; it only
// derives the status level, the status badge and the level colours from what the core sent.
//
// The readers are strict: a key present with another kind than its own (a text for a level, a
// real number where an integer belongs) refuses the whole object with GamificationJsonError,
// rather than guessing a value. Absent or null keys take their defaults.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "corewire/records/core_gamification.h"

// Every loop over the tracks runs in this order.
enum class GamificationTrack { Collector, Reader, Lender, Cataloguer };

inline constexpr std::array<GamificationTrack, 4> kGamificationTracks = {
    GamificationTrack::Collector, GamificationTrack::Reader, GamificationTrack::Lender,
    GamificationTrack::Cataloguer};

// The track's JSON key: "collector", "reader", "lender", "cataloguer".
QString gamificationTrackKey(GamificationTrack track);

class GamificationJsonError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Track levels compared before and after a change; a track missing from the map is at level 0.
using TrackLevels = std::map<GamificationTrack, int>;
int levelIn(const TrackLevels& levels, GamificationTrack track);

namespace gamification_levels {

// 5 when every track reached 5, 3 when every track reached 3, 2 as soon as one track reached 2,
// else the highest level.
int statusLevel(int minTrackLevel, int maxTrackLevel);
// The status badge, 0 to 3, of a status level.
int badgeIndexOf(int statusLevel);
// The status badge of four track levels.
int statusBadgeIndex(const TrackLevels& levels);
// The colour (0xAARRGGBB) a track level is drawn in: green up to 1, blue, bronze, silver, gold,
// then cyan from 6 on.
uint32_t levelColor(int level);

}  // namespace gamification_levels

struct TrackProgress {
    int level = 0;
    double progress = 0.0;  // toward the next level, 0 to 1
    qint64 current = 0;
    int nextThreshold = 0;

    static TrackProgress fromJson(const QJsonObject& json);
    bool operator==(const TrackProgress&) const = default;
};

struct StreakInfo {
    int current = 0;

    static StreakInfo fromJson(const QJsonObject& json);
    bool operator==(const StreakInfo&) const = default;
};

struct GamificationConfig {
    int readingGoalYearly = 12;  // 0: no goal
    int readingGoalProgress = 0;

    static GamificationConfig fromJson(const QJsonObject& json);
    // The share of the goal read, 0 to 1; 0 without a goal.
    double goalProgress() const;
    bool operator==(const GamificationConfig&) const = default;
};

class GamificationStatus final {
public:
    TrackProgress collector;
    TrackProgress reader;
    TrackProgress lender;
    TrackProgress cataloguer;
    StreakInfo streak;
    QStringList recentAchievements;
    GamificationConfig config;

    // The status JSON (GET /api/user/status, or the native mapping of the core's record).
    static GamificationStatus fromJson(const QJsonObject& json);
    static GamificationStatus fromCore(const corewire::CoreGamificationStatus& record);

    const TrackProgress& track(GamificationTrack which) const;
    TrackLevels levels() const;
    int minTrackLevel() const;
    int maxTrackLevel() const;
    int statusLevel() const;
    int statusBadgeIndex() const;
    bool hasAchievements() const { return !recentAchievements.isEmpty(); }

    bool operator==(const GamificationStatus&) const = default;
};

// One library's line in the network leaderboard of a track.
struct LeaderboardEntry {
    QString libraryName;
    int level = 0;
    qint64 current = 0;  // required in the JSON
    bool isSelf = false;
    std::optional<int> peerId;

    static LeaderboardEntry fromJson(const QJsonObject& json);
    static LeaderboardEntry fromCore(const corewire::CoreLeaderboardEntry& entry);
    bool operator==(const LeaderboardEntry&) const = default;
};

// The leaderboard JSON: one list per track, in the core's order (the position is the rank), and
// when it was last refreshed. An absent list reads as an empty one.
struct GamificationLeaderboard {
    std::array<QList<LeaderboardEntry>, 4> tracks;
    std::optional<QString> lastRefreshed;

    static GamificationLeaderboard fromJson(const QJsonObject& json);
    const QList<LeaderboardEntry>& of(GamificationTrack track) const;
};
