#include "worker_pool.h"

#include <cstdio>
#include <system_error>

namespace core {

namespace {
thread_local const WorkerPool* tl_pool = nullptr;
}  // namespace

WorkerPool::WorkerPool(size_t threadCount) : _threadCount(threadCount == 0 ? 1 : threadCount) {}

WorkerPool::~WorkerPool() { stopAndJoin(); }

void WorkerPool::startThreadsLocked() {
    while (_threads.size() < _threadCount) {
        try {
            _threads.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error&) {
            if (_threads.empty()) throw;
            return;  // fewer threads than wished for still drain the queue
        }
    }
}

void WorkerPool::post(std::function<void()> job) {
    std::lock_guard lock(_mutex);
    // While stopping, the old threads are still draining and take this job too; stopAndJoin
    // restarts the pool if one slipped in after they left.
    if (!_stopping && _threads.empty()) startThreadsLocked();
    _jobs.push_back(std::move(job));
    _wake.notify_one();
}

void WorkerPool::stopAndJoin() {
    std::vector<std::thread> leaving;
    {
        std::lock_guard lock(_mutex);
        if (_stopping || _threads.empty()) return;
        _stopping = true;
        leaving.swap(_threads);
        _wake.notify_all();
    }
    for (auto& t : leaving) t.join();
    std::lock_guard lock(_mutex);
    _stopping = false;
    if (!_jobs.empty()) startThreadsLocked();
}

bool WorkerPool::isWorkerThread() const { return tl_pool == this; }

void WorkerPool::workerLoop() {
    tl_pool = this;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        if (_jobs.empty()) return;  // stopping and drained
        std::function<void()> job = std::move(_jobs.front());
        _jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            // A job owns its error handling; one that still throws must not end the thread.
            std::fprintf(stderr, "core: a worker job failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "core: a worker job failed with an unknown exception\n");
        }
        job = nullptr;
        lock.lock();
    }
}

}  // namespace core
