/*
 * Keeps the host's subscribed ports in one list per stream kind and sends encoded events to them
 * through the Poster. The typed emit methods encode an event into a local WireWriter and pass its
 * bytes to emit(). Each kind has its own mutex, so posting events of one kind does not make
 * another kind wait.
 */
#include "stream_hub.h"

#include "corewire/records/core_events.h"
#include "corewire/wire_writer.h"
#include "poster.h"

namespace core {

void StreamHub::subscribe(StreamKind kind, int64_t sinkPort) {
    Channel& ch = channel(kind);
    std::lock_guard lock(ch.mutex);
    // Duplicates are not filtered: a port subscribed twice gets each event twice.
    ch.sinks.push_back(sinkPort);
}

void StreamHub::emit(StreamKind kind, const uint8_t* payload, size_t len) {
    Channel& ch = channel(kind);
    // Held while posting: the host's post only copies and queues, and holding it keeps events
    // of this kind in one order for every sink.
    std::lock_guard lock(ch.mutex);
    size_t kept = 0;
    for (size_t i = 0; i < ch.sinks.size(); ++i) {
        // Accepted ports move forward over refused ones and keep their order: with ports 5, 6, 7
        // and 6 refused, kept ends at 2 and the list becomes 5, 7.
        if (_poster.success(ch.sinks[i], payload, len)) ch.sinks[kept++] = ch.sinks[i];
    }
    ch.sinks.resize(kept);
}

void StreamHub::emitCatalogChanged(const corewire::CoreCatalogChangedEvent& event) {
    corewire::WireWriter w;
    corewire::sse_encode_core_catalog_changed_event(event, w);
    emit(StreamKind::CatalogChanges, w.data(), static_cast<size_t>(w.size()));
}

void StreamHub::emitLeaderboardChanged(const corewire::CoreLeaderboardChangedEvent& event) {
    corewire::WireWriter w;
    corewire::sse_encode_core_leaderboard_changed_event(event, w);
    emit(StreamKind::LeaderboardChanges, w.data(), static_cast<size_t>(w.size()));
}

void StreamHub::emitProfileChanged(const corewire::CoreProfileChangedEvent& event) {
    corewire::WireWriter w;
    corewire::sse_encode_core_profile_changed_event(event, w);
    emit(StreamKind::ProfileChanges, w.data(), static_cast<size_t>(w.size()));
}

void StreamHub::emitRelayNudge(const corewire::CoreNudgeEvent& event) {
    corewire::WireWriter w;
    corewire::sse_encode_core_nudge_event(event, w);
    emit(StreamKind::RelayNudges, w.data(), static_cast<size_t>(w.size()));
}

void StreamHub::closeAll() {
    for (Channel& ch : _channels) {
        std::lock_guard lock(ch.mutex);
        // Posted under the channel's lock, so no emit of this kind can slip in between closing the
        // ports and forgetting them.
        for (int64_t port : ch.sinks) _poster.close(port);
        ch.sinks.clear();
    }
}

size_t StreamHub::sinkCount(StreamKind kind) const {
    const Channel& ch = channel(kind);
    std::lock_guard lock(ch.mutex);
    return ch.sinks.size();
}

}  // namespace core
