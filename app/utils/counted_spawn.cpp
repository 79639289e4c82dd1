/*
 * Raises the counter before the task starts and lowers it when the wrapping coroutine ends, even
 * by an exception.
 */
#include "utils/counted_spawn.h"

#include "utils/guarded_zone.h"

namespace zone {

void spawnCounted(QCoro::Task<> task, std::shared_ptr<int> running) {
    ++*running;
    // The lambda captures nothing: parameters live in the coroutine frame, while captures would
    // die with this temporary object.
    spawn([](QCoro::Task<> t, std::shared_ptr<int> counter) -> QCoro::Task<> {
        struct Done {
            std::shared_ptr<int> c;
            ~Done() { --*c; }
        } done{std::move(counter)};
        co_await std::move(t);
    }(std::move(task), std::move(running)));
}

}  // namespace zone
