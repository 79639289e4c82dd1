#pragma once

// Core operations: notifications and the operation log. The operation-log operations have no
// FfiService method: their callers use these directly and handle failures themselves.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_notification.h"

namespace core_api {

QCoro::Task<bool> notificationsDismiss(int32_t id);
QCoro::Task<int32_t> notificationsDismissAll();
QCoro::Task<std::vector<corewire::CoreNotification>> notificationsList(const std::optional<QString>& category,
                                                                       uint64_t offset, uint64_t limit);
QCoro::Task<int32_t> notificationsMarkAllRead();
QCoro::Task<bool> notificationsMarkRead(int32_t id);
QCoro::Task<int32_t> notificationsPrune();
// Its one optional argument always goes out absent.
QCoro::Task<int32_t> notificationsUnreadCount();
QCoro::Task<QStringList> operationLogEntityTypes();
QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> operationLogList(
    const std::optional<QString>& entityType, const std::optional<QString>& operation,
    const std::optional<QString>& status, const std::optional<QString>& search, std::optional<uint64_t> page,
    std::optional<uint64_t> limit);
QCoro::Task<corewire::CoreOperationLogStats> operationLogStats();

}  // namespace core_api
