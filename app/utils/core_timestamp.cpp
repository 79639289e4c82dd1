/*
 * Brings a timestamp into the shape Qt's ISO parser accepts, then parses it.
 */
#include "utils/core_timestamp.h"

#include <QRegularExpression>

std::optional<QDateTime> parseCoreTimestamp(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Index 10 is the place right after "YYYY-MM-DD".
    if (t.size() > 10 && t.at(10) == QLatin1Char(' ')) t[10] = QLatin1Char('T');
    // The parser takes at most three fraction digits.
    static const QRegularExpression fraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // "12:00:00.123456Z" becomes "12:00:00.123Z": further digits are cut, not rounded, and the
    // zone stays.
    t.replace(fraction, QStringLiteral("\\1"));
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}
