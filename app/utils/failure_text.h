#pragma once

// Runs an asynchronous step and says how it failed, for the callers that only show the reason:
// the text of what it threw, or nothing when it finished. `start` begins the step (it may throw
// before its first suspension, which counts as a failure too).

#include <exception>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/errors.h"

template <class Start>
QCoro::Task<std::optional<QString>> failureText(Start start) {
    std::optional<QString> failure;
    try {
        auto step = start();
        co_await std::move(step);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    co_return failure;
}
