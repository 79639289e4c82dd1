/*
 * Stands in for notifications and the operation log where they cannot be reached: none of its
 * methods calls the transport or returns a value. Each hands the name of its operation to one
 * helper and throws the error that it builds. The methods are coroutines, so the error is held in
 * the returned task and surfaces when the caller awaits it.
 */
#include "backends/http_notifications_backend.h"

#include "backends/backend_error.h"

namespace {

// Builds the error without throwing it, so the throw stays visible in each method. The name must
// be Latin-1 text, as QLatin1String reads it byte by byte.
BackendError notificationsUnsupported(const char* what) {
    return BackendError(BackendError::Kind::Unsupported, QStringLiteral("%1 is only available over FFI").arg(QLatin1String(what)));
}

}  // namespace

QCoro::Task<int> HttpNotificationsBackend::pruneNotifications() {
    throw notificationsUnsupported("notificationsPrune");
    // Not reached, but the co_return makes this body a coroutine: without it the throw would leave
    // at the call itself, before there was a task to await. The other methods end the same way.
    co_return 0;
}

QCoro::Task<int> HttpNotificationsBackend::checkLoanReminders(QString) {
    throw notificationsUnsupported("checkLoanReminders");
    co_return 0;
}

QCoro::Task<int> HttpNotificationsBackend::unreadCount() {
    throw notificationsUnsupported("notificationsUnreadCount");
    co_return 0;
}

QCoro::Task<std::vector<corewire::CoreNotification>> HttpNotificationsBackend::listNotifications(std::optional<QString>) {
    throw notificationsUnsupported("notificationsList");
    co_return {};
}

QCoro::Task<bool> HttpNotificationsBackend::markRead(int) {
    throw notificationsUnsupported("notificationsMarkRead");
    co_return false;
}

QCoro::Task<int> HttpNotificationsBackend::markAllRead() {
    throw notificationsUnsupported("notificationsMarkAllRead");
    co_return 0;
}

QCoro::Task<bool> HttpNotificationsBackend::dismiss(int) {
    throw notificationsUnsupported("notificationsDismiss");
    co_return false;
}

QCoro::Task<int> HttpNotificationsBackend::dismissAll() {
    throw notificationsUnsupported("notificationsDismissAll");
    co_return 0;
}

QCoro::Task<corewire::CoreOperationLogStats> HttpNotificationsBackend::operationLogStats() {
    throw notificationsUnsupported("operationLogStats");
    co_return {};
}

QCoro::Task<QStringList> HttpNotificationsBackend::operationLogEntityTypes() {
    throw notificationsUnsupported("operationLogEntityTypes");
    co_return {};
}

QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> HttpNotificationsBackend::operationLogList(OperationLogQuery) {
    throw notificationsUnsupported("operationLogList");
    co_return {};
}
