#pragma once

// The shape a state holder's read takes: start the backend call, wait, give up when the holder
// went meanwhile, keep what came back, log a failure with the holder's own text, and notify.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QDebug>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/errors.h"

namespace holder_call {

// Whether a failed call notifies too: a list that could not be read is still shown as it stands
// now, a quiet refresh says nothing.
enum class Notify { Always, OnSuccess };

// Where a failure's line goes: the warnings, or the holder's plain log line.
using Log = void (*)(const QString& line);
inline void warn(const QString& line) { qWarning().noquote() << line; }

// Hands the value over; a `keep` that answers false dropped it (a newer read wanted, the holder
// disposed) and nothing is notified.
template <typename Keep, typename... Value>
bool kept(Keep& keep, Value&&... value) {
    if constexpr (std::is_same_v<std::invoke_result_t<Keep&, Value...>, bool>) {
        return keep(std::forward<Value>(value)...);
    } else {
        keep(std::forward<Value>(value)...);
        return true;
    }
}

// `start` (not a coroutine) begins the backend call, inside the guard, so a call that throws before
// it suspends is logged like one that fails later. `keep` (not a coroutine) receives the value
// while the holder is there. A failure logs `failure` followed by the error's text. True when the
// value was kept.
template <typename Holder, typename Start, typename Keep>
QCoro::Task<bool> read(Holder* holder, Start start, QString failure, Keep keep, Notify notify = Notify::Always,
                       Log log = &warn) {
    using Value = typename std::invoke_result_t<Start&>::value_type;
    QPointer<Holder> self(holder);
    try {
        if constexpr (std::is_void_v<Value>) {
            co_await start();
            if (!self || !kept(keep)) co_return false;
        } else {
            Value value = co_await start();
            if (!self || !kept(keep, std::move(value))) co_return false;
        }
    } catch (...) {
        log(failure + errorText(std::current_exception()));
        if (!self || notify == Notify::OnSuccess) co_return false;
        emit holder->changed();
        co_return false;
    }
    emit holder->changed();
    co_return true;
}

}  // namespace holder_call
