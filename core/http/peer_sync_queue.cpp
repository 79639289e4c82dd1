/*
 * Runs catalogue syncs on a few worker threads and hands each caller a shared future for the
 * outcome. start() puts a job in the queue and its future in _active under one lock, so a second
 * request for that peer finds the future. A worker takes the job, runs the sync, removes the peer
 * from _active and only then fulfils the promise that await() watches. stop() sets the flag the
 * running syncs are given, answers the queued jobs itself and joins the workers before it resets
 * the state for a later start().
 */
#include "peer_sync_queue.h"

#include <exception>

namespace core::http {

namespace {

CatalogSync unrun(const char* why) {
    CatalogSync out;
    out.status = 503;
    out.error = why;
    return out;
}

}  // namespace

PeerSyncQueue::PeerSyncQueue(Runtime& rt, CatalogSyncLimits limits) : _rt(rt), _limits(limits) {
    // Replaces whatever cancel flag the caller passed, so that stop() reaches each running sync.
    _limits.cancel = &_cancel;
}

PeerSyncQueue::~PeerSyncQueue() { stop(); }

PeerSyncQueue::Ticket PeerSyncQueue::start(const PeerRecord& peer) {
    std::lock_guard lock(_mutex);
    if (const auto it = _active.find(peer.id); it != _active.end()) return Ticket{it->second, true};
    auto job = std::make_unique<Job>();
    job->peer = peer;
    const std::shared_future<CatalogSync> result = job->promise.get_future().share();
    if (_stopping) {
        job->promise.set_value(unrun("the server is stopping"));
        return Ticket{result, false};
    }
    // Threads are made at the first sync, and again at the first one after a stop().
    if (_threads.empty()) {
        for (size_t i = 0; i < kThreads; ++i) _threads.emplace_back([this] { threadLoop(); });
    }
    _active.emplace(peer.id, result);
    _queue.push_back(std::move(job));
    _wake.notify_one();
    return Ticket{result, false};
}

std::optional<CatalogSync> PeerSyncQueue::await(const Ticket& ticket, std::chrono::milliseconds bound) {
    if (ticket.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return ticket.result.get();
    // Counts itself in first and backs out when four were waiting already, so two callers cannot
    // both take the last place.
    if (_waiting.fetch_add(1) >= kMaxWaiting) {
        _waiting.fetch_sub(1);
        return std::nullopt;
    }
    const bool ended = ticket.result.wait_for(bound) == std::future_status::ready;
    _waiting.fetch_sub(1);
    if (!ended) return std::nullopt;
    return ticket.result.get();
}

void PeerSyncQueue::finish(int64_t peerId) {
    std::lock_guard lock(_mutex);
    _active.erase(peerId);
}

void PeerSyncQueue::threadLoop() {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [&] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        CatalogSync outcome;
        try {
            outcome = syncPeerCatalog(_rt, job->peer, _limits);
        } catch (const std::exception& e) {
            outcome = CatalogSync{};
            outcome.status = 500;
            outcome.error = e.what();
        }
        // Off the list before the outcome is told, so whoever hears of it can start the next one.
        finish(job->peer.id);
        job->promise.set_value(std::move(outcome));
    }
}

void PeerSyncQueue::stop() {
    std::vector<std::thread> threads;
    std::deque<std::unique_ptr<Job>> unrunJobs;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _cancel.store(true);
        threads.swap(_threads);
        unrunJobs.swap(_queue);
        for (const auto& job : unrunJobs) _active.erase(job->peer.id);
    }
    _wake.notify_all();
    for (const auto& job : unrunJobs) job->promise.set_value(unrun("the server is stopping"));
    // Joined without the lock, because a worker still needs it in finish().
    for (std::thread& t : threads) t.join();
    std::lock_guard lock(_mutex);
    _active.clear();
    _cancel.store(false);
    _stopping = false;
}

}  // namespace core::http
