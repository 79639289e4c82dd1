#pragma once

// The JSON forms of the core's gamification records, in the shape the HTTP backend serves, so
// that screens read one shape in both modes.

class QJsonObject;
namespace corewire {
struct CoreGamificationStatus;
struct CoreLeaderboardResponse;
}  // namespace corewire

namespace api_service_json {

// "tracks", "streak", "recent_achievements", "config", "level", "loans_count", "edits_count",
// "next_level_progress", "badge_url".
QJsonObject _coreStatusToJson(const corewire::CoreGamificationStatus& status);
// The four tracks, and "last_refreshed" only when the core gave one.
QJsonObject _coreLeaderboardToJson(const corewire::CoreLeaderboardResponse& board);

}  // namespace api_service_json
