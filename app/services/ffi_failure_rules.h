#pragma once

// The three failure rules of the core facade. Each FfiService method picks one:
//   rethrow   — log "FFI <label> error: <error>", then raise the same error again;
//   orDefault — log the same line, then return the fallback value;
//   propagate — no rule at all: just co_await the core_api call.
//
// `make` is a callable returning the task to await, so that failures raised before a task exists
// (the bridge not initialised) meet the rule too. Call these from a coroutine method and let the
// lambda capture the method's parameters by reference: they live in that method's frame for as
// long as it awaits here.
//
//   QCoro::Task<int> FfiService::countBooks() {
//       co_return co_await ffi_rules::orDefault("countBooks", [&] { return core_api::countBooks(); }, 0);
//   }

#include <exception>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace ffi_rules {

// Writes "FFI " + label + " error: " + the error's text to the debug log.
void logFailure(const char* label, const std::exception_ptr& error);

template <typename Make>
using ResultOf = typename std::invoke_result_t<Make>::value_type;

template <typename Make>
QCoro::Task<ResultOf<Make>> rethrow(const char* label, Make make) {
    try {
        if constexpr (std::is_void_v<ResultOf<Make>>) {
            co_await make();
            co_return;
        } else {
            co_return co_await make();
        }
    } catch (...) {
        logFailure(label, std::current_exception());
        throw;
    }
}

template <typename Make, typename T>
QCoro::Task<ResultOf<Make>> orDefault(const char* label, Make make, T fallback) {
    try {
        co_return co_await make();
    } catch (...) {
        logFailure(label, std::current_exception());
    }
    co_return ResultOf<Make>(std::move(fallback));
}

// For methods whose default is "nothing" for a void result.
template <typename Make>
QCoro::Task<> orNothing(const char* label, Make make) {
    try {
        co_await make();
    } catch (...) {
        logFailure(label, std::current_exception());
    }
}

}  // namespace ffi_rules
