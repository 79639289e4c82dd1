#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace core {

// A fixed number of threads running queued jobs in arrival order. Threads start with the first
// job, so loading the library costs nothing; after stopAndJoin() the next job starts them again.
class WorkerPool final {
public:
    explicit WorkerPool(size_t threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Never blocks on running jobs. Throws std::system_error only when no thread can be started,
    // in which case the job was not queued.
    void post(std::function<void()> job);

    // Runs every job already queued, then joins the threads. Must not be called from one of this
    // pool's own jobs (it would wait for itself).
    void stopAndJoin();

    bool isWorkerThread() const;

private:
    void startThreadsLocked();
    void workerLoop();

    const size_t _threadCount;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    std::vector<std::thread> _threads;
    bool _stopping = false;
};

}  // namespace core
