/*
 * Generates the wire functions and text forms of the four event records. Both come from the same
 * field lists, so what is printed follows the order of what is sent.
 */
#include "core_events.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_nudge_event, CoreNudgeEvent)
COREWIRE_CODEC(core_catalog_changed_event, CoreCatalogChangedEvent)
COREWIRE_CODEC(core_profile_changed_event, CoreProfileChangedEvent)
COREWIRE_CODEC(core_leaderboard_changed_event, CoreLeaderboardChangedEvent)
std::string toString(const CoreNudgeEvent& v) { return codec::text("CoreNudgeEvent", v); }
// The type name is passed as a literal, so renaming the struct does not change the printed name.
std::string toString(const CoreCatalogChangedEvent& v) { return codec::text("CoreCatalogChangedEvent", v); }
std::string toString(const CoreProfileChangedEvent& v) { return codec::text("CoreProfileChangedEvent", v); }
std::string toString(const CoreLeaderboardChangedEvent& v) { return codec::text("CoreLeaderboardChangedEvent", v); }

}  // namespace corewire
