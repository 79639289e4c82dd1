/*
 * Defines the payloads of the core's event streams, with their wire functions and text forms. An
 * event is a small value that can be compared, copied and printed; three of the four identify a
 * peer by number, while the nudge carries a mailbox id and a source instead. The records hold no
 * tag for their own kind, so a reader has to know from the stream which decode function to call.
 */
#pragma once

// Records carried by the core's four event streams.

#include <cstdint>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

struct CoreNudgeEvent {
    std::string mailboxId;
    std::string source;
    bool operator==(const CoreNudgeEvent&) const = default;
};

struct CoreCatalogChangedEvent {
    std::string peerLibraryUuid;
    int32_t peerId = 0;
    // False by default, so an event built by hand does not claim an applied delta unless the
    // caller sets it.
    bool deltaApplied = false;
    bool operator==(const CoreCatalogChangedEvent&) const = default;
};

struct CoreProfileChangedEvent {
    int32_t peerId = 0;
    // Compared element by element in order: {"a", "b"} and {"b", "a"} make two events unequal.
    std::vector<std::string> changed;
    bool operator==(const CoreProfileChangedEvent&) const = default;
};

// Carries no scores, only the peer concerned; a receiver that wants the new standings has to get
// them elsewhere.
struct CoreLeaderboardChangedEvent {
    int32_t peerId = 0;
    bool operator==(const CoreLeaderboardChangedEvent&) const = default;
};

void sse_encode_core_nudge_event(const CoreNudgeEvent& v, WireWriter& w);
CoreNudgeEvent sse_decode_core_nudge_event(WireReader& r);
void sse_encode_core_catalog_changed_event(const CoreCatalogChangedEvent& v, WireWriter& w);
CoreCatalogChangedEvent sse_decode_core_catalog_changed_event(WireReader& r);
void sse_encode_core_profile_changed_event(const CoreProfileChangedEvent& v, WireWriter& w);
CoreProfileChangedEvent sse_decode_core_profile_changed_event(WireReader& r);
void sse_encode_core_leaderboard_changed_event(const CoreLeaderboardChangedEvent& v, WireWriter& w);
CoreLeaderboardChangedEvent sse_decode_core_leaderboard_changed_event(WireReader& r);

// Overloads chosen by the argument's static type, each printing its own record name.
std::string toString(const CoreNudgeEvent& v);
std::string toString(const CoreCatalogChangedEvent& v);
std::string toString(const CoreProfileChangedEvent& v);
std::string toString(const CoreLeaderboardChangedEvent& v);

// Wire order, and the names of the text form.
template <FieldsOf<CoreNudgeEvent> R, class F>
void wireFields(R& v, F&& f) {
    f("mailboxId", v.mailboxId);
    f("source", v.source);
}

template <FieldsOf<CoreCatalogChangedEvent> R, class F>
void wireFields(R& v, F&& f) {
    // The text comes before the two fixed-size values; a decoder reading them in another order
    // would misread everything after the first field.
    f("peerLibraryUuid", v.peerLibraryUuid);
    f("peerId", v.peerId);
    f("deltaApplied", v.deltaApplied);
}

template <FieldsOf<CoreProfileChangedEvent> R, class F>
void wireFields(R& v, F&& f) {
    f("peerId", v.peerId);
    f("changed", v.changed);
}

template <FieldsOf<CoreLeaderboardChangedEvent> R, class F>
void wireFields(R& v, F&& f) {
    f("peerId", v.peerId);
}

}  // namespace corewire
