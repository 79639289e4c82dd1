/*
 * Defines the encode and decode functions declared in the header for the gamification records,
 * driven by each record's wireFields overload.
 */
#include "core_gamification.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_track_progress, CoreTrackProgress)
COREWIRE_CODEC(core_streak_info, CoreStreakInfo)
COREWIRE_CODEC(core_gamification_config, CoreGamificationConfig)
COREWIRE_CODEC(core_gamification_status, CoreGamificationStatus)
COREWIRE_CODEC(core_leaderboard_entry, CoreLeaderboardEntry)
COREWIRE_CODEC(core_leaderboard_response, CoreLeaderboardResponse)

}  // namespace corewire
