#pragma once

// Drives the Qt event loop from a test until a task settles or a deadline passes.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <QTimer>
#include <qcoro/qcorotask.h>

namespace test_support {

// Processes events until `done()` is true or `timeout` passes; true when it became true. The
// default is only a guard against a hang: on a loaded 2-core machine under the sanitizers a server
// start and a login can take well over ten seconds.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Processes events for `duration`, so queued deliveries have a chance to arrive.
void spinFor(std::chrono::milliseconds duration);

// Holds tasks back until the test opens it. Passing an open gate does not wait, so a task
// that reaches the gate only after it opened still goes through.
class Gate {
public:
    Gate();
    QCoro::Task<> pass();
    void open();
    bool isOpen() const { return _open; }

private:
    bool _open = false;
    QTimer _timer;
};

namespace detail {

template <typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value = true;
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

}  // namespace detail

// The task's value, or its exception rethrown. A task that does not settle in time fails with
// std::runtime_error("task did not settle in time").
template <typename T>
T waitFor(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto out = std::make_shared<detail::Outcome<T>>();
    detail::settle(std::move(task), out);
    if (!spinUntil([&] { return out->done; }, timeout)) {
        throw std::runtime_error("task did not settle in time");
    }
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

// Runs `task` to its end while `drive` answers the dialogs it opens, and until `also` holds
// too; false when that does not happen in time.
bool runDriving(QCoro::Task<> task, const std::function<void()>& drive, const std::function<bool()>& also = {});

}  // namespace test_support
