// Notifications: every failure is logged and answered with the method's default, so the
// notification screens never see a core error.

#include "core_bridge/api/notifications_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"

// Asks for one page from the start, so at most 100 notifications come back and the rest can't be
// reached through this method. An empty list can also mean that the call failed.
QCoro::Task<std::vector<corewire::CoreNotification>> FfiService::notificationsList(std::optional<QString> category) {
    std::vector<corewire::CoreNotification> none;
    const uint64_t offset = 0;
    const uint64_t limit = 100;
    co_return co_await ffi_rules::orDefault(
        "notificationsList", [&] { return core_api::notificationsList(category, offset, limit); }, none);
}

// The answer false covers a failed call too, so it doesn't prove that the core refused the id.
QCoro::Task<bool> FfiService::notificationsMarkRead(int id) {
    co_return co_await ffi_rules::orDefault("notificationsMarkRead", [&] { return core_api::notificationsMarkRead(id); },
                                            false);
}

QCoro::Task<bool> FfiService::notificationsDismiss(int id) {
    co_return co_await ffi_rules::orDefault("notificationsDismiss", [&] { return core_api::notificationsDismiss(id); },
                                            false);
}

// The inner coroutine turns the core's count into an int, the type of the default 0. The other
// counting methods below do the same, and for each of them 0 may stand for a failure.
QCoro::Task<int> FfiService::notificationsMarkAllRead() {
    co_return co_await ffi_rules::orDefault(
        "notificationsMarkAllRead", []() -> QCoro::Task<int> { co_return co_await core_api::notificationsMarkAllRead(); }, 0);
}

QCoro::Task<int> FfiService::notificationsDismissAll() {
    co_return co_await ffi_rules::orDefault(
        "notificationsDismissAll", []() -> QCoro::Task<int> { co_return co_await core_api::notificationsDismissAll(); }, 0);
}

// A failed call reads as nothing unread.
QCoro::Task<int> FfiService::notificationsUnreadCount() {
    co_return co_await ffi_rules::orDefault(
        "notificationsUnreadCount", []() -> QCoro::Task<int> { co_return co_await core_api::notificationsUnreadCount(); }, 0);
}

QCoro::Task<int> FfiService::notificationsPrune() {
    co_return co_await ffi_rules::orDefault(
        "notificationsPrune", []() -> QCoro::Task<int> { co_return co_await core_api::notificationsPrune(); }, 0);
}

// The three operation log calls go straight to the core without orDefault: their exceptions are
// not logged here and reach the caller, who has to handle them.
QCoro::Task<corewire::CoreOperationLogStats> FfiService::operationLogStats() { co_return co_await core_api::operationLogStats(); }

QCoro::Task<QStringList> FfiService::operationLogEntityTypes() { co_return co_await core_api::operationLogEntityTypes(); }

// The filters and the paging values are passed on as they are; a missing one is left for the core
// to interpret.
QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> FfiService::operationLogList(
    std::optional<QString> entityType, std::optional<QString> operation, std::optional<QString> status,
    std::optional<QString> search, std::optional<uint64_t> page, std::optional<uint64_t> limit) {
    co_return co_await core_api::operationLogList(entityType, operation, status, search, page, limit);
}
