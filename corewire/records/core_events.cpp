#include "core_events.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_nudge_event(const CoreNudgeEvent& v, WireWriter& w) {
    w.writeString(v.mailboxId);
    w.writeString(v.source);
}

CoreNudgeEvent sse_decode_core_nudge_event(WireReader& r) {
    CoreNudgeEvent e;
    e.mailboxId = r.readString();
    e.source = r.readString();
    return e;
}

void sse_encode_core_catalog_changed_event(const CoreCatalogChangedEvent& v, WireWriter& w) {
    w.writeString(v.peerLibraryUuid);
    w.writeI32(v.peerId);
    w.writeBool(v.deltaApplied);
}

CoreCatalogChangedEvent sse_decode_core_catalog_changed_event(WireReader& r) {
    CoreCatalogChangedEvent e;
    e.peerLibraryUuid = r.readString();
    e.peerId = r.readI32();
    e.deltaApplied = r.readBool();
    return e;
}

void sse_encode_core_profile_changed_event(const CoreProfileChangedEvent& v, WireWriter& w) {
    w.writeI32(v.peerId);
    writeStringList(w, v.changed);
}

CoreProfileChangedEvent sse_decode_core_profile_changed_event(WireReader& r) {
    CoreProfileChangedEvent e;
    e.peerId = r.readI32();
    e.changed = readStringList(r);
    return e;
}

void sse_encode_core_leaderboard_changed_event(const CoreLeaderboardChangedEvent& v,
                                               WireWriter& w) {
    w.writeI32(v.peerId);
}

CoreLeaderboardChangedEvent sse_decode_core_leaderboard_changed_event(WireReader& r) {
    CoreLeaderboardChangedEvent e;
    e.peerId = r.readI32();
    return e;
}

std::string toString(const CoreNudgeEvent& v) {
    return RecordText("CoreNudgeEvent").field("mailboxId", v.mailboxId).field("source", v.source).str();
}

std::string toString(const CoreCatalogChangedEvent& v) {
    return RecordText("CoreCatalogChangedEvent")
        .field("peerLibraryUuid", v.peerLibraryUuid)
        .field("peerId", v.peerId)
        .field("deltaApplied", v.deltaApplied)
        .str();
}

std::string toString(const CoreProfileChangedEvent& v) {
    return RecordText("CoreProfileChangedEvent").field("peerId", v.peerId).field("changed", v.changed).str();
}

std::string toString(const CoreLeaderboardChangedEvent& v) {
    return RecordText("CoreLeaderboardChangedEvent").field("peerId", v.peerId).str();
}

}  // namespace corewire
