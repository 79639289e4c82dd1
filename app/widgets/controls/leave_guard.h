#pragma once

// A screen that may hold work the user has not saved. The window asks every such screen before
// it closes, so that closing never drops a filled form silently.

#include <qcoro/qcorotask.h>

class LeaveGuard {
public:
    virtual ~LeaveGuard() = default;

    // True when nothing would be lost, or when the user agreed to lose it.
    virtual QCoro::Task<bool> confirmLeave() = 0;

protected:
    LeaveGuard() = default;
    LeaveGuard(const LeaveGuard&) = default;
    LeaveGuard& operator=(const LeaveGuard&) = default;
};
