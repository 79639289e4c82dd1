#pragma once

// The operation log viewer's rules, free of widgets: how an entry's id, time and payload read,
// its badge and status colours, the paging text.

#include <QColor>
#include <QString>

#include "corewire/records/core_notification.h"

namespace operation_log_rules {

// "" for no id, "#" + the id up to 8 characters, else "#" + the first 8 and "…".
QString shortId(const QString& entityId);
// dd/MM/yyyy HH:mm:ss of the time as written (local without a zone, UTC with one); the text
// itself when it does not parse.
QString formatTime(const QString& createdAt);
// Percent escapes decoded as UTF-8; the text as stored when they do not decode.
QString decodedPayload(const QString& payload);
// The first "%d" by the page counted from 1, the next by the page count.
QString pageInfo(const QString& pattern, int currentPage, int totalPages);
// The card's accessible label.
QString accessibleLabel(const corewire::CoreOperationLogEntry& entry);

struct BadgeColors {
    QColor box;
    QColor text;
};
BadgeColors badgeColors(const QString& operation, bool dark);
QColor statusColor(const QString& status);

}  // namespace operation_log_rules
