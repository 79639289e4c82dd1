#include "screens/settings/operation_log_rules.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "utils/core_timestamp.h"

namespace operation_log_rules {

QString shortId(const QString& entityId) {
    if (entityId.isEmpty()) return QString();
    if (entityId.size() <= 8) return QLatin1Char('#') + entityId;
    return QLatin1Char('#') + entityId.left(8) + QChar(0x2026);
}

QString formatTime(const QString& createdAt) {
    const std::optional<QDateTime> parsed = parseCoreTimestamp(createdAt);
    if (!parsed) return createdAt;
    QDateTime dt = *parsed;
    // The fields as written: a zone makes it UTC, none leaves it local.
    if (dt.timeSpec() != Qt::LocalTime) dt = dt.toUTC();
    return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString decodedPayload(const QString& payload) {
    // A "%" not followed by two hex digits is a broken escape: the text stays as stored.
    static const QRegularExpression broken(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (!payload.contains(QLatin1Char('%'))) return payload;
    if (broken.match(payload).hasMatch()) return payload;
    const QByteArray bytes = QByteArray::fromPercentEncoding(payload.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return payload;
    return decoded;
}

QString pageInfo(const QString& pattern, int currentPage, int totalPages) {
    QString text = pattern;
    const qsizetype first = text.indexOf(QLatin1String("%d"));
    if (first < 0) return text;
    const QString page = QString::number(currentPage + 1);
    text.replace(first, 2, page);
    const qsizetype second = text.indexOf(QLatin1String("%d"), first + page.size());
    if (second >= 0) text.replace(second, 2, QString::number(totalPages));
    return text;
}

QString accessibleLabel(const corewire::CoreOperationLogEntry& entry) {
    QString label = formatTime(QString::fromStdString(entry.createdAt)) + QStringLiteral(", ") +
                    QString::fromStdString(entry.operation) + QLatin1Char(' ') + QString::fromStdString(entry.entityType);
    const QString id = shortId(QString::fromStdString(entry.entityId));
    if (!id.isEmpty()) label += QLatin1Char(' ') + id;
    return label + QStringLiteral(", status ") + QString::fromStdString(entry.status);
}

BadgeColors badgeColors(const QString& operation, bool dark) {
    struct Family {
        const char* operation;
        QRgb light[2];
        QRgb dark[2];
    };
    static const Family families[] = {
        {"INSERT", {0xE8F5E9, 0x388E3C}, {0x1B5E20, 0x81C784}},
        {"UPDATE", {0xE3F2FD, 0x1976D2}, {0x0D47A1, 0x64B5F6}},
        {"DELETE", {0xFFEBEE, 0xD32F2F}, {0xB71C1C, 0xE57373}},
    };
    for (const Family& f : families) {
        if (operation != QLatin1String(f.operation)) continue;
        const QRgb* pair = dark ? f.dark : f.light;
        return {QColor(pair[0]), QColor(pair[1])};
    }
    return dark ? BadgeColors{QColor(0x424242), QColor(0xE0E0E0)} : BadgeColors{QColor(0xF5F5F5), QColor(0x616161)};
}

QColor statusColor(const QString& status) {
    if (status == QLatin1String("pending")) return QColor(0xFFC107);
    if (status == QLatin1String("applied")) return QColor(0x4CAF50);
    if (status == QLatin1String("failed")) return QColor(0xF44336);
    return QColor(0x9E9E9E);
}

}  // namespace operation_log_rules
