/*
 * Measures the seconds between a note's creation and the given moment and picks the largest unit
 * that fits, each integer division rounding the age down.
 */
#include "utils/note_relative_date.h"

namespace note_relative_date {

QString format(const std::optional<QDateTime>& created, const QDateTime& now) {
    if (!created || !created->isValid()) return QString();
    const qint64 seconds = created->secsTo(now);
    const qint64 minutes = seconds / 60;
    // A creation time later than now gives negative seconds and also ends here.
    if (seconds < 60) return QStringLiteral("now");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("min");
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + QStringLiteral("h");
    const qint64 days = hours / 24;
    if (days < 30) return QString::number(days) + QStringLiteral("d");
    const QDate date = created->date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

}  // namespace note_relative_date
