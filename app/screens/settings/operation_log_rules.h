#pragma once

// The operation log viewer's rules, free of widgets: how an entry's id, time and payload read,
// its badge and status colours, the paging text.

#include <QColor>
#include <QLocale>
#include <QString>

#include "corewire/records/core_notification.h"
#include "utils/translation_lookup.h"

namespace operation_log_rules {

// "" for no id, "#" + the id up to 8 characters, else "#" + the first 8 and "…".
QString shortId(const QString& entityId);
// The day and the time of day with seconds, as every screen writes a moment in `locale`, of the
// time as written (local without a zone, UTC with one); the text itself when it does not parse.
QString formatTime(const QString& createdAt, const QLocale& locale);
// Percent escapes decoded as UTF-8; the text as stored when they do not decode.
QString decodedPayload(const QString& payload);
// The first "%d" by the page counted from 1, the next by the page count.
QString pageInfo(const QString& pattern, int currentPage, int totalPages);
// The card's accessible label.
QString accessibleLabel(const corewire::CoreOperationLogEntry& entry, const QLocale& locale,
                        const TranslateFn& translate = {});

// What a reader calls the table an entry is about ("books": "Book"): its translation
// ("oplog_entity_" and the name), else the name with blanks for underscores, capitalised.
QString entityLabel(const QString& entityType, const TranslateFn& translate);
// A column of the payload the same way ("oplog_field_" and the name).
QString fieldLabel(const QString& field, const TranslateFn& translate);
// One line about the payload: the row's name (title, name...) and which fields an update
// changed, or how many rows a bulk write touched; empty for a payload that says neither.
QString payloadSummary(const QString& payload, const TranslateFn& translate);
// The payload as lines of "Field: value" (the changed fields under their own heading); a
// payload that is no JSON object is shown decoded as stored.
QString payloadDetails(const QString& payload, const TranslateFn& translate);

struct BadgeColors {
    QColor box;
    QColor text;
};
BadgeColors badgeColors(const QString& operation, bool dark);
QColor statusColor(const QString& status);

}  // namespace operation_log_rules
