/*
 * Reads single fields from a JSON object and checks their kind. The typed readers look up the key,
 * return nothing for an absent value and pass a mismatch to typeError, which builds the message
 * and calls the model's handler. Since typeError never returns, the code after it can rely on the
 * kind just checked. In the other direction, optJson writes an empty optional as JSON null.
 */
#include "json_fields.h"

#include <limits>

#include <QMetaType>
#include <QVariant>

#include "models/book.h"
#include "models/json_type_error.h"

// QJsonObject::value returns undefined for a missing key, so this covers both a missing key and an
// explicit null.
bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

void failModelJson(const QString& message) { throw ModelJsonTypeError(message.toStdString()); }

void JsonFields::typeError(const QString& key, const char* expected) const {
    // All three texts go into one arg call, so a "%3" inside a key is not replaced in its turn.
    _fail(QStringLiteral("%1 JSON: \"%2\" must be %3").arg(QLatin1String(_model), key, QLatin1String(expected)));
    // `fail` always throws; this keeps the promise of [[noreturn]] if it ever does not.
    throw std::logic_error("JSON type error handler returned");
}

std::optional<QString> JsonFields::readText(const QJsonObject& json, const QString& key) const {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString()) typeError(key, "a string");
    return v.toString();
}

QString JsonFields::requireText(const QJsonObject& json, const QString& key) const {
    auto t = readText(json, key);
    // A wrong kind has already thrown in readText, so an empty result means absent or null.
    if (!t) typeError(key, "a string");
    return *t;
}

std::optional<int> JsonFields::readInteger(const QJsonObject& json, const QString& key) const {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    // 7.0 is a double, not an integer.
    if (!v.isDouble() || v.toVariant().typeId() != QMetaType::LongLong) typeError(key, "an integer");
    const qint64 n = v.toInteger();
    // Tested before narrowing: 3000000000 fits 64 bits but is refused here instead of wrapping.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) typeError(key, "an integer");
    return static_cast<int>(n);
}

std::optional<bool> JsonFields::readBool(const QJsonObject& json, const QString& key) const {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isBool()) typeError(key, "a boolean");
    return v.toBool();
}

std::optional<double> JsonFields::readNumber(const QJsonObject& json, const QString& key) const {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) typeError(key, "a number");
    return v.toDouble();
}

std::optional<QString> JsonFields::readTextForm(const QJsonObject& json, const QString& key) const {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    return Book::jsonText(v);
}

QJsonValue optJson(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue optJson(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue optJson(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
