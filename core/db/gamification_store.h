#pragma once

// Gamification computed from the library itself: four tracks over a ladder of thresholds, the
// daily streak, the yearly reading goal, unlocked achievements and the per-track leaderboard.
// Only the goal settings and what has been unlocked are stored.
//   collector: owned books; reader: books read; lender: loans ever made; cataloguer: books whose
//   descriptive fields (author, ISBN, publisher, year, cover, summary) are all filled in.
//   A day counts for the streak when a book was added, started or finished, a note written or a
//   loan made on it. The overall level is named after the sum of the four track levels.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corewire/records/core_gamification.h"

namespace core {

class DbSession;

inline constexpr const char* kGamificationDisabled = "gamification is disabled";

class GamificationStore final {
public:
    // The current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
    using Clock = std::function<std::string()>;

    // The counts at which a track reaches its next level.
    static std::span<const int32_t> thresholds();
    // Level, progress and next threshold of a track at `current`.
    static corewire::CoreTrackProgress trackAt(int64_t current);

    GamificationStore(DbSession& session, Clock now);

    // False only when the stored module list exists and lacks "gamification".
    bool enabled();
    // Throws kGamificationDisabled when the module is off.
    void requireEnabled();

    corewire::CoreGamificationStatus status();
    // Unlocks every achievement whose rule now holds; the ids newly unlocked.
    std::vector<std::string> checkAchievements();
    // An absent value keeps the stored one. A negative goal is refused.
    void updateConfig(std::optional<int32_t> readingGoalYearly, const std::optional<std::string>& achievementsStyle);
    // This library's own entry on each track; peers' reported scores join here later.
    corewire::CoreLeaderboardResponse leaderboard();
    // Marks the leaderboard refreshed now.
    void markRefreshed();

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
