#pragma once

// One result that any number of coroutines wait for (a QCoro task has a single awaiter). The
// waiters resume in arrival order, on the thread that sets the result; one that arrives after
// it was set goes on at once.

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

template <typename T>
class SharedOutcome final {
public:
    bool ready() const { return _value.has_value(); }

    // The first value counts; a later one changes nothing.
    void set(T value) {
        if (_value) return;
        _value = std::move(value);
        std::vector<std::coroutine_handle<>> waiters = std::move(_waiters);
        _waiters.clear();
        for (std::coroutine_handle<> waiter : waiters) waiter.resume();
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<SharedOutcome> outcome) : _outcome(std::move(outcome)) {}
        bool await_ready() const noexcept { return _outcome->ready(); }
        void await_suspend(std::coroutine_handle<> waiter) { _outcome->_waiters.push_back(waiter); }
        T await_resume() const { return *_outcome->_value; }

    private:
        std::shared_ptr<SharedOutcome> _outcome;
    };

    // The awaiter keeps the outcome alive while it waits.
    static Awaiter wait(std::shared_ptr<SharedOutcome> outcome) { return Awaiter(std::move(outcome)); }

private:
    std::optional<T> _value;
    std::vector<std::coroutine_handle<>> _waiters;
};
