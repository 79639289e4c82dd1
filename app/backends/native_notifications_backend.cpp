/*
 * Answers the notification operations and the operation log from the core through FfiService,
 * keeping no state of its own between calls. The notification methods simply forward and return
 * what the service gives. The log methods catch an exception, let the handler end, and then raise
 * it again as a BackendError.
 */
#include "backends/native_notifications_backend.h"

#include "backends/backend_error.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

// FfiService logs a failed notification call and answers its neutral value; the operation log's
// failures come through as they came and leave here typed.

QCoro::Task<int> NativeNotificationsBackend::pruneNotifications() { co_return co_await _ffi.notificationsPrune(); }

// Since the service absorbs its own failures, the number alone does not show whether the check
// ran.
QCoro::Task<int> NativeNotificationsBackend::checkLoanReminders(QString languageCode) {
    co_return co_await _ffi.checkLoanReminders(languageCode);
}

QCoro::Task<int> NativeNotificationsBackend::unreadCount() { co_return co_await _ffi.notificationsUnreadCount(); }

QCoro::Task<std::vector<corewire::CoreNotification>> NativeNotificationsBackend::listNotifications(
    std::optional<QString> category) {
    co_return co_await _ffi.notificationsList(category);
}

QCoro::Task<bool> NativeNotificationsBackend::markRead(int id) { co_return co_await _ffi.notificationsMarkRead(id); }

QCoro::Task<int> NativeNotificationsBackend::markAllRead() { co_return co_await _ffi.notificationsMarkAllRead(); }

QCoro::Task<bool> NativeNotificationsBackend::dismiss(int id) { co_return co_await _ffi.notificationsDismiss(id); }

QCoro::Task<int> NativeNotificationsBackend::dismissAll() { co_return co_await _ffi.notificationsDismissAll(); }

namespace {

// Marked noreturn because the log coroutines end with this call: running off the end of a
// coroutine that owes a value would be undefined behaviour.
[[noreturn]] void rethrowLogFailure(const std::exception_ptr& failure) {
    throw BackendError(BackendError::Kind::Unavailable, errorText(failure));
}

}  // namespace

QCoro::Task<corewire::CoreOperationLogStats> NativeNotificationsBackend::operationLogStats() {
    std::exception_ptr failure;
    try {
        co_return co_await _ffi.operationLogStats();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after the handler has stored the exception, so failure is never null here.
    rethrowLogFailure(failure);
}

QCoro::Task<QStringList> NativeNotificationsBackend::operationLogEntityTypes() {
    std::exception_ptr failure;
    try {
        co_return co_await _ffi.operationLogEntityTypes();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowLogFailure(failure);
}

QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> NativeNotificationsBackend::operationLogList(OperationLogQuery query) {
    std::exception_ptr failure;
    try {
        // Converts both paging values to the optional 64-bit types the service call is given.
        const std::optional<uint64_t> page = query.page;
        const std::optional<uint64_t> limit = query.limit;
        co_return co_await _ffi.operationLogList(query.entityType, query.operation, query.status, query.search, page, limit);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowLogFailure(failure);
}
