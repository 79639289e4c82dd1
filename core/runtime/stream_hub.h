#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corewire {
struct CoreCatalogChangedEvent;
struct CoreLeaderboardChangedEvent;
struct CoreNudgeEvent;
struct CoreProfileChangedEvent;
}  // namespace corewire

namespace core {

class Poster;

enum class StreamKind : uint8_t {
    CatalogChanges,      // subscribeCatalogChanges, CoreCatalogChangedEvent
    LeaderboardChanges,  // subscribeLeaderboardChanges, CoreLeaderboardChangedEvent
    ProfileChanges,      // subscribeProfileChanges, CoreProfileChangedEvent
    RelayNudges,         // subscribeRelayNudges, CoreNudgeEvent
};
inline constexpr size_t kStreamKindCount = 4;

// The host's stream sinks, per kind. Every event goes to every sink of its kind in the order the
// sinks subscribed; events of one kind are posted one at a time, so each sink sees them in
// emission order. A sink the host refuses is forgotten.
class StreamHub final {
public:
    explicit StreamHub(Poster& poster) : _poster(poster) {}
    StreamHub(const StreamHub&) = delete;
    StreamHub& operator=(const StreamHub&) = delete;

    void subscribe(StreamKind kind, int64_t sinkPort);
    // Posts action 0 + payload (an encoded event record) to each sink of `kind`.
    void emit(StreamKind kind, const uint8_t* payload, size_t len);

    void emitCatalogChanged(const corewire::CoreCatalogChangedEvent& event);
    void emitLeaderboardChanged(const corewire::CoreLeaderboardChangedEvent& event);
    void emitProfileChanged(const corewire::CoreProfileChangedEvent& event);
    void emitRelayNudge(const corewire::CoreNudgeEvent& event);

    // Ends every stream (action 2) and forgets all sinks.
    void closeAll();

    size_t sinkCount(StreamKind kind) const;

private:
    struct Channel {
        mutable std::mutex mutex;
        std::vector<int64_t> sinks;
    };
    Channel& channel(StreamKind kind) { return _channels[static_cast<size_t>(kind)]; }
    const Channel& channel(StreamKind kind) const { return _channels[static_cast<size_t>(kind)]; }

    Poster& _poster;
    std::array<Channel, kStreamKindCount> _channels;
};

}  // namespace core
