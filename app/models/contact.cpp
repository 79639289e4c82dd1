#include "contact.h"

#include <limits>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include "models/book.h"
#include "models/json_fields.h"

namespace {

[[noreturn]] void fail(const QString& message) { throw ContactJsonTypeError(message.toStdString()); }

const JsonFields kFields("Contact", fail);

bool nonEmpty(const std::optional<QString>& t) { return t && !t->isEmpty(); }

}  // namespace

Contact Contact::fromJson(const QJsonObject& json) {
    Fields f;
    f.id = kFields.readTextForm(json, QStringLiteral("uuid"));
    if (!f.id) f.id = kFields.readTextForm(json, QStringLiteral("id"));
    auto type = kFields.readText(json, QStringLiteral("type"));
    if (!type) type = kFields.readText(json, QStringLiteral("contact_type"));
    f.type = type.value_or(QStringLiteral("borrower"));
    f.name = kFields.requireText(json, QStringLiteral("name"));
    f.firstName = kFields.readText(json, QStringLiteral("first_name"));
    f.email = kFields.readText(json, QStringLiteral("email"));
    f.phone = kFields.readText(json, QStringLiteral("phone"));
    f.address = kFields.readText(json, QStringLiteral("address"));
    f.streetAddress = kFields.readText(json, QStringLiteral("street_address"));
    f.postalCode = kFields.readText(json, QStringLiteral("postal_code"));
    f.city = kFields.readText(json, QStringLiteral("city"));
    f.country = kFields.readText(json, QStringLiteral("country"));
    f.notes = kFields.readText(json, QStringLiteral("notes"));
    f.latitude = kFields.readNumber(json, QStringLiteral("latitude"));
    f.longitude = kFields.readNumber(json, QStringLiteral("longitude"));
    f.userId = kFields.readInteger(json, QStringLiteral("user_id"));
    f.libraryOwnerId = kFields.readInteger(json, QStringLiteral("library_owner_id"));
    f.isActive = kFields.readBool(json, QStringLiteral("is_active")).value_or(true);
    f.hasBook = kFields.readBool(json, QStringLiteral("has_book"));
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
