#include "contact.h"

#include <limits>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include "models/book.h"

namespace {

[[maybe_unused]] bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

[[maybe_unused]] [[noreturn]] void typeError(const QString& key, const char* expected) {
    throw ContactJsonTypeError(QStringLiteral("Contact JSON: \"%1\" must be %2").arg(key, QLatin1String(expected)).toStdString());
}

[[maybe_unused]] std::optional<QString> readText(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString()) typeError(key, "a string");
    return v.toString();
}

[[maybe_unused]] QString requireText(const QJsonObject& json, const QString& key) {
    auto t = readText(json, key);
    if (!t) typeError(key, "a string");
    return *t;
}

[[maybe_unused]] std::optional<int> readInteger(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    // A JSON number written without a fraction or exponent; 7.0 is a double, not an integer.
    if (!v.isDouble() || v.toVariant().typeId() != QMetaType::LongLong) typeError(key, "an integer");
    const qint64 n = v.toInteger();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) typeError(key, "an integer");
    return static_cast<int>(n);
}

[[maybe_unused]] std::optional<bool> readBool(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isBool()) typeError(key, "a boolean");
    return v.toBool();
}

[[maybe_unused]] std::optional<double> readNumber(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) typeError(key, "a number");
    return v.toDouble();
}

// Any non-null value as its text (7 becomes "7").
[[maybe_unused]] std::optional<QString> readTextForm(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    return Book::jsonText(v);
}

[[maybe_unused]] QJsonValue optJson(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
[[maybe_unused]] QJsonValue optJson(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
[[maybe_unused]] QJsonValue optJson(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

bool nonEmpty(const std::optional<QString>& t) { return t && !t->isEmpty(); }

}  // namespace

Contact Contact::fromJson(const QJsonObject& json) {
    Fields f;
    f.id = readTextForm(json, QStringLiteral("uuid"));
    if (!f.id) f.id = readTextForm(json, QStringLiteral("id"));
    auto type = readText(json, QStringLiteral("type"));
    if (!type) type = readText(json, QStringLiteral("contact_type"));
    f.type = type.value_or(QStringLiteral("borrower"));
    f.name = requireText(json, QStringLiteral("name"));
    f.firstName = readText(json, QStringLiteral("first_name"));
    f.email = readText(json, QStringLiteral("email"));
    f.phone = readText(json, QStringLiteral("phone"));
    f.address = readText(json, QStringLiteral("address"));
    f.streetAddress = readText(json, QStringLiteral("street_address"));
    f.postalCode = readText(json, QStringLiteral("postal_code"));
    f.city = readText(json, QStringLiteral("city"));
    f.country = readText(json, QStringLiteral("country"));
    f.notes = readText(json, QStringLiteral("notes"));
    f.latitude = readNumber(json, QStringLiteral("latitude"));
    f.longitude = readNumber(json, QStringLiteral("longitude"));
    f.userId = readInteger(json, QStringLiteral("user_id"));
    f.libraryOwnerId = readInteger(json, QStringLiteral("library_owner_id"));
    f.isActive = readBool(json, QStringLiteral("is_active")).value_or(true);
    f.hasBook = readBool(json, QStringLiteral("has_book"));
    return Contact(std::move(f));
}

QJsonObject Contact::toJson() const {
    QJsonObject o;
    if (_f.id) o.insert(QStringLiteral("id"), *_f.id);
    o.insert(QStringLiteral("type"), _f.type);
    o.insert(QStringLiteral("name"), _f.name);
    o.insert(QStringLiteral("first_name"), optJson(_f.firstName));
    o.insert(QStringLiteral("email"), optJson(_f.email));
    o.insert(QStringLiteral("phone"), optJson(_f.phone));
    o.insert(QStringLiteral("address"), optJson(_f.address));
    o.insert(QStringLiteral("street_address"), optJson(_f.streetAddress));
    o.insert(QStringLiteral("postal_code"), optJson(_f.postalCode));
    o.insert(QStringLiteral("city"), optJson(_f.city));
    o.insert(QStringLiteral("country"), optJson(_f.country));
    o.insert(QStringLiteral("latitude"), optJson(_f.latitude));
    o.insert(QStringLiteral("longitude"), optJson(_f.longitude));
    o.insert(QStringLiteral("notes"), optJson(_f.notes));
    o.insert(QStringLiteral("user_id"), optJson(_f.userId));
    o.insert(QStringLiteral("library_owner_id"), optJson(_f.libraryOwnerId));
    o.insert(QStringLiteral("is_active"), _f.isActive);
    if (_f.hasBook) o.insert(QStringLiteral("has_book"), *_f.hasBook);
    return o;
}

QString Contact::fullName() const {
    if (nonEmpty(_f.firstName) && !_f.name.isEmpty()) return *_f.firstName + QLatin1Char(' ') + _f.name;
    return _f.name;
}

QString Contact::displayName() const { return nonEmpty(_f.firstName) ? *_f.firstName : _f.name; }

QString Contact::formattedAddress() const {
    QStringList parts;
    for (const auto* part : {&_f.streetAddress, &_f.postalCode, &_f.city, &_f.country}) {
        if (nonEmpty(*part)) parts.append(**part);
    }
    if (!parts.isEmpty()) return parts.join(QStringLiteral(", "));
    return _f.address.value_or(QString());
}
