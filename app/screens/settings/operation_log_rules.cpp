/*
 * Turns the raw fields of a log entry into display text and colours. A payload passes through
 * decodedPayload, which undoes percent-encoding, and then payloadObject, which accepts only a JSON
 * object; payloadSummary makes one line of it and payloadDetails a line per field. When it is not
 * an object, the summary is empty and the details fall back to the decoded text. Labels try a
 * translation key first and otherwise use a readable form of the stored name.
 */
#include "screens/settings/operation_log_rules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "theme/material_palette.h"
#include "utils/bounded_json.h"
#include "utils/core_timestamp.h"
#include "utils/date_display.h"
#include "utils/label_text.h"

namespace operation_log_rules {

QString shortId(const QString& entityId) {
    if (entityId.isEmpty()) return QString();
    // Exactly 8 characters are shown whole; "123456789" becomes "#12345678" and an ellipsis.
    if (entityId.size() <= 8) return QLatin1Char('#') + entityId;
    return QLatin1Char('#') + entityId.left(8) + QChar(0x2026);
}

QString formatTime(const QString& createdAt, const QLocale& locale) {
    const std::optional<QDateTime> parsed = parseCoreTimestamp(createdAt);
    if (!parsed) return createdAt;
    QDateTime dt = *parsed;
    // The fields as written: a zone makes it UTC, none leaves it local.
    if (dt.timeSpec() != Qt::LocalTime) dt = dt.toUTC();
    return date_display::moment(dt, locale, true);
}

QString decodedPayload(const QString& payload) {
    // A "%" not followed by two hex digits is a broken escape: the text stays as stored.
    static const QRegularExpression broken(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (!payload.contains(QLatin1Char('%'))) return payload;
    if (broken.match(payload).hasMatch()) return payload;
    const QByteArray bytes = QByteArray::fromPercentEncoding(payload.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the conversion to QString runs it, so hasError() has to be asked after
    // this line. Stateless makes a sequence cut off at the end count as an error too, so "%C3"
    // alone stays as stored.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return payload;
    return decoded;
}

// currentPage counts from 0: "%d / %d" with 0 and 5 gives "1 / 5". The first mark takes the page
// and the second the total, so a translation has to keep that order; with a single mark the total
// is left out.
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

// Reads as the time, "UPDATE Book #12345678", the summary and "status applied"; an empty id or
// summary drops out along with its separator.
QString accessibleLabel(const corewire::CoreOperationLogEntry& entry, const QLocale& locale, const TranslateFn& translate) {
    QString label = formatTime(QString::fromStdString(entry.createdAt), locale) + QStringLiteral(", ") +
                    QString::fromStdString(entry.operation) + QLatin1Char(' ') +
                    entityLabel(QString::fromStdString(entry.entityType), translate);
    const QString id = shortId(QString::fromStdString(entry.entityId));
    if (!id.isEmpty()) label += QLatin1Char(' ') + id;
    const QString summary = entry.payload ? payloadSummary(QString::fromStdString(*entry.payload), translate) : QString();
    if (!summary.isEmpty()) label += QStringLiteral(", ") + summary;
    return label + QStringLiteral(", status ") + QString::fromStdString(entry.status);
}

namespace {

QString translatedOr(const TranslateFn& translate, const QString& key, const QString& fallback) {
    const QString text = translate ? translate(key) : QString();
    // An empty answer, or the key handed back, counts as no translation.
    return text.isEmpty() || text == key ? fallback : text;
}

// "due_date" becomes "Due date"; simplified() also trims the ends and collapses doubled
// underscores, and the other letters keep their case.
QString humanized(const QString& name) {
    QString text = name;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text = text.simplified();
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

std::optional<QJsonObject> payloadObject(const QString& payload) {
    const QByteArray bytes = decodedPayload(payload).toUtf8();
    QJsonParseError error;
    const QJsonDocument document = parseBoundedJson(bytes, &error);
    // Valid JSON of another kind, such as an array, is turned down too, because the callers look
    // fields up by name.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QString valueText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isNull() || value.isUndefined()) return QStringLiteral("-");
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // 15 digits print 1234567 in full; the default of 6 would give 1.23457e+06.
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 15);
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// The columns that name a row, in the order a reader would look for them.
constexpr const char* kNameFields[] = {"title", "name", "display_name", "username", "label"};

}  // namespace

QString entityLabel(const QString& entityType, const TranslateFn& translate) {
    return translatedOr(translate, QStringLiteral("oplog_entity_") + entityType, humanized(entityType));
}

QString fieldLabel(const QString& field, const TranslateFn& translate) {
    return translatedOr(translate, QStringLiteral("oplog_field_") + field, humanized(field));
}

QString payloadSummary(const QString& payload, const TranslateFn& translate) {
    const std::optional<QJsonObject> object = payloadObject(payload);
    if (!object) return {};
    // A bulk entry needs the "bulk" key, with whatever value, and a numeric "rows". It returns
    // from here, so names and changed fields are not looked at.
    if (object->contains(QLatin1String("bulk")) && object->value(QLatin1String("rows")).isDouble()) {
        const QString count = QString::number(object->value(QLatin1String("rows")).toInteger());
        return translatedOr(translate, QStringLiteral("oplog_summary_bulk"), QStringLiteral("{count} rows at once"))
            .replace(QLatin1String("{count}"), count);
    }
    QStringList parts;
    for (const char* field : kNameFields) {
        const QJsonValue name = object->value(QLatin1String(field));
        if (name.isString() && !name.toString().trimmed().isEmpty()) {
            parts << QStringLiteral("\u201C") + name.toString().simplified() + QStringLiteral("\u201D");
            break;
        }
    }
    // toObject() gives an empty object when "changed" is missing or of another type, so neither
    // case needs its own test.
    const QJsonObject changed = object->value(QLatin1String("changed")).toObject();
    if (!changed.isEmpty()) {
        QStringList fields;
        // QJsonObject iterates in key order, so the fields are sorted by their stored names, not
        // by their translated labels.
        for (auto it = changed.begin(); it != changed.end(); ++it) fields << fieldLabel(it.key(), translate);
        parts << translatedOr(translate, QStringLiteral("oplog_summary_changed"), QStringLiteral("Changed: {fields}"))
                     .replace(QLatin1String("{fields}"), fields.join(QStringLiteral(", ")));
    }
    // Without translations, a "title" of "Atlas" and a "changed" holding "year" give the quoted
    // title, the dot and "Changed: Year". With neither part the result is empty and the card
    // leaves the line out.
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString payloadDetails(const QString& payload, const TranslateFn& translate) {
    const std::optional<QJsonObject> object = payloadObject(payload);
    if (!object) return decodedPayload(payload);
    QStringList lines;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // Printed below as a block of its own. A "changed" that is not an object stays an ordinary
        // line, and an empty object shows nowhere.
        if (it.key() == QLatin1String("changed") && it.value().isObject()) continue;
        lines << label_text::labelled(translate, fieldLabel(it.key(), translate), valueText(it.value()));
    }
    const QJsonObject changed = object->value(QLatin1String("changed")).toObject();
    if (!changed.isEmpty()) {
        lines << translatedOr(translate, QStringLiteral("oplog_details_changed"), QStringLiteral("Changed:"));
        for (auto it = changed.begin(); it != changed.end(); ++it) {
            lines << QStringLiteral("  ") + label_text::labelled(translate, fieldLabel(it.key(), translate), valueText(it.value()));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The match is exact and case-sensitive. Each pair holds the box colour, then the text colour; an
// operation outside the table gets grey.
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
        // QColor ignores the alpha byte of a QRgb, so these 0xRRGGBB values come out opaque.
        return {QColor(pair[0]), QColor(pair[1])};
    }
    return dark ? BadgeColors{QColor(0x424242), material_palette::kGrey300} : BadgeColors{QColor(0xF5F5F5), material_palette::kGrey700};
}

// Also an exact match: "Failed" would get the grey of an unknown status.
QColor statusColor(const QString& status) {
    if (status == QLatin1String("pending")) return material_palette::kAmber;
    if (status == QLatin1String("applied")) return material_palette::kGreen;
    if (status == QLatin1String("failed")) return material_palette::kRed;
    return material_palette::kGrey;
}

}  // namespace operation_log_rules
