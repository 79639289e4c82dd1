#pragma once

// The library's in-app notifications and the operation log of the core's writes, typed; see
// CatalogueBackend for the pattern. Failures are BackendError (Unsupported where the mode has
// no such operation).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_notification.h"

class RelayNudgeSubscription;

// One page of the operation log under its filters; absent filters match everything.
struct OperationLogQuery {
    std::optional<QString> entityType;
    std::optional<QString> operation;
    std::optional<QString> status;
    std::optional<QString> search;
    uint64_t page = 0;  // from 0
    uint64_t limit = 50;
};

class NotificationsBackend {
public:
    virtual ~NotificationsBackend() = default;

    // Each gives what the core answered: a count, or whether the notification existed.
    virtual QCoro::Task<int> pruneNotifications() = 0;
    // Creates the due-loan notifications, worded in `languageCode`, that are not there yet.
    virtual QCoro::Task<int> checkLoanReminders(QString languageCode) = 0;
    virtual QCoro::Task<int> unreadCount() = 0;
    // At most 100, newest first; none: every category.
    virtual QCoro::Task<std::vector<corewire::CoreNotification>> listNotifications(std::optional<QString> category) = 0;
    virtual QCoro::Task<bool> markRead(int id) = 0;
    virtual QCoro::Task<int> markAllRead() = 0;
    virtual QCoro::Task<bool> dismiss(int id) = 0;
    virtual QCoro::Task<int> dismissAll() = 0;

    virtual QCoro::Task<corewire::CoreOperationLogStats> operationLogStats() = 0;
    virtual QCoro::Task<QStringList> operationLogEntityTypes() = 0;
    // Newest first.
    virtual QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> operationLogList(OperationLogQuery query) = 0;
};

// The overrides that both implementations declare, written once; each class body names it.
#define NOTIFICATIONS_BACKEND_OVERRIDES \
    QCoro::Task<int> pruneNotifications() override; \
    QCoro::Task<int> checkLoanReminders(QString languageCode) override; \
    QCoro::Task<int> unreadCount() override; \
    QCoro::Task<std::vector<corewire::CoreNotification>> listNotifications(std::optional<QString> category) override; \
    QCoro::Task<bool> markRead(int id) override; \
    QCoro::Task<int> markAllRead() override; \
    QCoro::Task<bool> dismiss(int id) override; \
    QCoro::Task<int> dismissAll() override; \
    QCoro::Task<corewire::CoreOperationLogStats> operationLogStats() override; \
    QCoro::Task<QStringList> operationLogEntityTypes() override; \
    QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> operationLogList(OperationLogQuery query) override;
