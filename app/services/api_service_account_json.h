#pragma once

// The JSON forms of the core's gamification records, in the shape the HTTP backend serves, so
// that screens read one shape in both modes.

#include <QByteArray>
#include <initializer_list>
#include <utility>
#include <vector>

class QJsonObject;
class QJsonValue;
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

// A map's keys in the order its readers expect (QJsonObject keeps them sorted): the listed keys
// first, each with the order of its own value, then any others; `element` orders a list's items.
struct KeyOrder {
    std::vector<std::pair<const char*, const KeyOrder*>> keys;
    const KeyOrder* element = nullptr;
};
// Compact JSON of `value` with its maps' keys in `order`.
QByteArray orderedJson(const QJsonValue& value, const KeyOrder* order);

extern const KeyOrder kUserStatusOrder;
extern const KeyOrder kLeaderboardOrder;

}  // namespace api_service_json
