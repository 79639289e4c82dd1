#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

namespace zone {

// As spawn, while `running` counts the tasks that have not ended yet, so that a screen can tell
// (and its tests wait for) whether work it started is still under way.
void spawnCounted(QCoro::Task<> task, std::shared_ptr<int> running);

}  // namespace zone
