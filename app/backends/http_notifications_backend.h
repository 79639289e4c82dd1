#pragma once

// Notifications and the operation log in HTTP mode. The core's server keeps both to the
// process that runs the core: every call fails with BackendError (Unsupported).

#include "backends/backends.h"
#include "backends/notifications_backend.h"

class HttpNotificationsBackend final : public NotificationsBackend {
public:
    explicit HttpNotificationsBackend(Backends::Send send) : _transport(std::move(send)) {}

    QCoro::Task<int> pruneNotifications() override;
    QCoro::Task<int> checkLoanReminders(QString languageCode) override;
    QCoro::Task<int> unreadCount() override;
    QCoro::Task<std::vector<corewire::CoreNotification>> listNotifications(std::optional<QString> category) override;
    QCoro::Task<bool> markRead(int id) override;
    QCoro::Task<int> markAllRead() override;
    QCoro::Task<bool> dismiss(int id) override;
    QCoro::Task<int> dismissAll() override;

    QCoro::Task<corewire::CoreOperationLogStats> operationLogStats() override;
    QCoro::Task<QStringList> operationLogEntityTypes() override;
    QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> operationLogList(OperationLogQuery query) override;

private:
    // Kept for the routes the server may offer one day; nothing is sent today.
    Backends::Send _transport;
};
