#pragma once

#include <qcoro/qcorotask.h>

// The automatic backup scheduler, as start-up and the root see it.
class BackupScheduler {
public:
    virtual ~BackupScheduler() = default;
    // Runs once: lifecycle observation, the periodic check and an overdue backup.
    virtual QCoro::Task<> initialize() = 0;
};
