/*
 * Stores the quote of the day as JSON, loads it again and tells when it is too old. fromJson fills
 * gaps with defaults but throws on a value of the wrong type, and isExpired judges age by the
 * cachedAt time that was stored with the quote.
 */
#include "quote.h"

#include <QJsonObject>
#include <QJsonValue>

#include "json_type_error.h"
#include "models/book.h"
#include "models/json_fields.h"

namespace {

// The type rule holds for every key read here, not for "cachedAt" alone.
std::optional<QString> readText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString())
        throw ModelJsonTypeError(QStringLiteral("Quote JSON: \"%1\" must be a string").arg(QLatin1String(key)).toStdString());
    return v.toString();
}

QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

}  // namespace

Quote Quote::fromJson(const QJsonObject& json) {
    Fields f;
    f.text = readText(json, "text").value_or(QString());
    // "Unknown" stands in only for an absent author; an empty text stays empty.
    f.author = readText(json, "author").value_or(QStringLiteral("Unknown"));
    f.source = readText(json, "source").value_or(QString());
    f.coverUrl = readText(json, "coverUrl");
    f.locale = readText(json, "locale");
    if (const auto cached = readText(json, "cachedAt")) f.cachedAt = Book::parseDateTime(*cached);
    return Quote(std::move(f));
}

// Absent optionals are written as null, so all six keys are always there. The time keeps its
// milliseconds.
QJsonObject Quote::toJson() const {
    return QJsonObject{{QStringLiteral("text"), _f.text},
                       {QStringLiteral("author"), _f.author},
                       {QStringLiteral("source"), _f.source},
                       {QStringLiteral("coverUrl"), orNull(_f.coverUrl)},
                       {QStringLiteral("locale"), orNull(_f.locale)},
                       {QStringLiteral("cachedAt"),
                        _f.cachedAt ? QJsonValue(_f.cachedAt->toString(Qt::ISODateWithMs)) : QJsonValue()}};
}

// At 23:59:59 of age, 86399 / 3600 gives 23 and the quote still holds; one second later 86400 /
// 3600 gives 24 and it has expired.
bool Quote::isExpired(const QDateTime& now) const {
    if (!_f.cachedAt) return true;
    // Whole hours, the fraction dropped: a time in the future is never expired.
    return _f.cachedAt->secsTo(now) / 3600 >= 24;
}
