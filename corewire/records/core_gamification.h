/*
 * Carries track levels, streaks, reading goals and leaderboards between the core and the
 * application as plain values. Each struct has a wireFields overload that hands its members, one
 * after another, to a callable, and encoding and decoding both follow that list, so the two
 * directions agree on the order. Larger records nest smaller ones: a status holds four tracks, a
 * streak and a config, and a leaderboard response holds four lists of entries.
 */
#pragma once

// Gamification state and the per-track leaderboard, as the core sends them. Plain records: no
// text form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

// Declarations are enough here, because the functions below take the reader and the writer by
// reference only.
class WireReader;
class WireWriter;

// The defaulted comparison is exact, also for the float: two tracks that differ by one rounding
// step in progress are unequal, and a NaN progress makes a track unequal even to itself.
struct CoreTrackProgress {
    int32_t level = 0;
    float progress = 0.0f;
    // Wider than nextThreshold, which has 32 bits: widen the threshold when comparing the two,
    // rather than narrowing this value.
    int64_t current = 0;
    int32_t nextThreshold = 0;

    bool operator==(const CoreTrackProgress&) const = default;
};

struct CoreStreakInfo {
    int32_t current = 0;
    int32_t longest = 0;

    bool operator==(const CoreStreakInfo&) const = default;
};

struct CoreGamificationConfig {
    std::string achievementsStyle;
    int32_t readingGoalYearly = 0;
    int32_t readingGoalProgress = 0;
    int32_t totalBooksRead = 0;

    bool operator==(const CoreGamificationConfig&) const = default;
};

struct CoreGamificationStatus {
    CoreTrackProgress collector;
    CoreTrackProgress reader;
    CoreTrackProgress lender;
    CoreTrackProgress cataloguer;
    CoreStreakInfo streak;
    // Order counts in the comparison: the same achievements in another order make two statuses
    // unequal.
    std::vector<std::string> recentAchievements;
    CoreGamificationConfig config;
    // Text, unlike the integer level inside each track.
    std::string level;
    int64_t loansCount = 0;
    int64_t editsCount = 0;
    float nextLevelProgress = 0.0f;
    std::string badgeUrl;

    bool operator==(const CoreGamificationStatus&) const = default;
};

struct CoreLeaderboardEntry {
    std::string libraryName;
    int32_t level = 0;
    int64_t current = 0;
    bool isSelf = false;
    // Empty means that no peer id was given, which differs from a peer id of 0.
    std::optional<int32_t> peerId;

    bool operator==(const CoreLeaderboardEntry&) const = default;
};

struct CoreLeaderboardResponse {
    std::vector<CoreLeaderboardEntry> collector;
    std::vector<CoreLeaderboardEntry> reader;
    std::vector<CoreLeaderboardEntry> lender;
    std::vector<CoreLeaderboardEntry> cataloguer;
    std::optional<std::string> lastRefreshed;

    bool operator==(const CoreLeaderboardResponse&) const = default;
};

void sse_encode_core_track_progress(const CoreTrackProgress& v, WireWriter& w);
CoreTrackProgress sse_decode_core_track_progress(WireReader& r);
void sse_encode_core_streak_info(const CoreStreakInfo& v, WireWriter& w);
CoreStreakInfo sse_decode_core_streak_info(WireReader& r);
void sse_encode_core_gamification_config(const CoreGamificationConfig& v, WireWriter& w);
CoreGamificationConfig sse_decode_core_gamification_config(WireReader& r);
void sse_encode_core_gamification_status(const CoreGamificationStatus& v, WireWriter& w);
CoreGamificationStatus sse_decode_core_gamification_status(WireReader& r);
void sse_encode_core_leaderboard_entry(const CoreLeaderboardEntry& v, WireWriter& w);
CoreLeaderboardEntry sse_decode_core_leaderboard_entry(WireReader& r);
void sse_encode_core_leaderboard_response(const CoreLeaderboardResponse& v, WireWriter& w);
CoreLeaderboardResponse sse_decode_core_leaderboard_response(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreTrackProgress> R, class F>
void wireFields(R& v, F&& f) {
    f("level", v.level);
    f("progress", v.progress);
    f("current", v.current);
    f("nextThreshold", v.nextThreshold);
}

// Values are told apart by position, so both ends must keep this order. If one end swapped these
// two int32 fields, a streak of current 3 and longest 10 would arrive as 10 and 3 with no type
// error.
template <FieldsOf<CoreStreakInfo> R, class F>
void wireFields(R& v, F&& f) {
    f("current", v.current);
    f("longest", v.longest);
}

template <FieldsOf<CoreGamificationConfig> R, class F>
void wireFields(R& v, F&& f) {
    f("achievementsStyle", v.achievementsStyle);
    f("readingGoalYearly", v.readingGoalYearly);
    f("readingGoalProgress", v.readingGoalProgress);
    f("totalBooksRead", v.totalBooksRead);
}

// The tracks, the streak and the config are passed whole, so the callable has to descend into them
// through their own wireFields overloads.
template <FieldsOf<CoreGamificationStatus> R, class F>
void wireFields(R& v, F&& f) {
    f("collector", v.collector);
    f("reader", v.reader);
    f("lender", v.lender);
    f("cataloguer", v.cataloguer);
    f("streak", v.streak);
    f("recentAchievements", v.recentAchievements);
    f("config", v.config);
    f("level", v.level);
    f("loansCount", v.loansCount);
    f("editsCount", v.editsCount);
    f("nextLevelProgress", v.nextLevelProgress);
    f("badgeUrl", v.badgeUrl);
}

template <FieldsOf<CoreLeaderboardEntry> R, class F>
void wireFields(R& v, F&& f) {
    f("libraryName", v.libraryName);
    f("level", v.level);
    f("current", v.current);
    f("isSelf", v.isSelf);
    f("peerId", v.peerId);
}

template <FieldsOf<CoreLeaderboardResponse> R, class F>
void wireFields(R& v, F&& f) {
    f("collector", v.collector);
    f("reader", v.reader);
    f("lender", v.lender);
    f("cataloguer", v.cataloguer);
    f("lastRefreshed", v.lastRefreshed);
}

}  // namespace corewire
