#pragma once

// Notifications and the operation log over the core in this process.

#include "backends/notifications_backend.h"

class FfiService;

class NativeNotificationsBackend final : public NotificationsBackend {
public:
    explicit NativeNotificationsBackend(FfiService& ffi) : _ffi(ffi) {}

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
    FfiService& _ffi;
};
