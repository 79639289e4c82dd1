#pragma once

// The catalogue syncs asked for through the server, run on threads of their own: a request that
// asks for one never holds a request worker while the peer answers (or trickles). One sync per
// peer at a time: asking for a peer whose sync is queued or running joins that one. Owned by
// the HTTP server; stopping the server cancels what runs and what waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "peer_catalog_sync.h"

namespace core {
class Runtime;
}

namespace core::http {

class PeerSyncQueue final {
public:
    static constexpr size_t kThreads = 4;
    // Requests that wait for a sync's end at once; others are answered that it runs.
    static constexpr size_t kMaxWaiting = 4;

    explicit PeerSyncQueue(Runtime& rt, CatalogSyncLimits limits = {});
    ~PeerSyncQueue();
    PeerSyncQueue(const PeerSyncQueue&) = delete;
    PeerSyncQueue& operator=(const PeerSyncQueue&) = delete;

    struct Ticket {
        std::shared_future<CatalogSync> result;
        bool joined = false;  // the peer's sync was queued or running already
    };
    // Queues a sync of `peer`, or joins the one queued or running.
    Ticket start(const PeerRecord& peer);
    // The sync's outcome once it ended within `bound`; nothing when it did not, or when
    // kMaxWaiting requests wait already.
    std::optional<CatalogSync> await(const Ticket& ticket, std::chrono::milliseconds bound);
    // Cancels the running syncs, ends the queued ones unrun and joins the threads; syncs may be
    // queued again afterwards.
    void stop();

private:
    struct Job {
        PeerRecord peer;
        std::promise<CatalogSync> promise;
    };
    void threadLoop();
    void finish(int64_t peerId);

    Runtime& _rt;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::unique_ptr<Job>> _queue;
    std::map<int64_t, std::shared_future<CatalogSync>> _active;  // queued or running, by peer
    std::vector<std::thread> _threads;
    CatalogSyncLimits _limits;
    std::atomic<bool> _cancel = false;
    bool _stopping = false;
    std::atomic<size_t> _waiting = 0;
};

}  // namespace core::http
