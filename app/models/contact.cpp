/*
 * Reads a contact from JSON, writes it back, and derives the texts shown for its name and address.
 * The reader accepts two spellings for the id and for the type, while the writer uses only "id"
 * and "type", which the reader also understands. Field checks go through one shared reader that is
 * given this model's own failure function. The display texts are computed from the stored fields
 * at each call.
 */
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

// Passed to the field reader below so that a bad value surfaces as ContactJsonTypeError, the
// exception fromJson() declares.
[[noreturn]] void failContactJson(const QString& message) { throw ContactJsonTypeError(message.toStdString()); }

const JsonFields kContactFields("Contact", failContactJson);

bool nonEmpty(const std::optional<QString>& t) { return t && !t->isEmpty(); }

}  // namespace

Contact Contact::fromJson(const QJsonObject& json) {
    Fields f;
    // "uuid" wins when both keys are there; "id" is consulted only when the first gives nothing.
    f.id = kContactFields.readTextForm(json, QStringLiteral("uuid"));
    if (!f.id) f.id = kContactFields.readTextForm(json, QStringLiteral("id"));
    auto type = kContactFields.readText(json, QStringLiteral("type"));
    if (!type) type = kContactFields.readText(json, QStringLiteral("contact_type"));
    // Reached only when neither spelling of the type gave a text; the default is the one Fields
    // starts with.
    f.type = type.value_or(QStringLiteral("borrower"));
    f.name = kContactFields.requireText(json, QStringLiteral("name"));
    f.firstName = kContactFields.readText(json, QStringLiteral("first_name"));
    f.email = kContactFields.readText(json, QStringLiteral("email"));
    f.phone = kContactFields.readText(json, QStringLiteral("phone"));
    f.address = kContactFields.readText(json, QStringLiteral("address"));
    f.streetAddress = kContactFields.readText(json, QStringLiteral("street_address"));
    f.postalCode = kContactFields.readText(json, QStringLiteral("postal_code"));
    f.city = kContactFields.readText(json, QStringLiteral("city"));
    f.country = kContactFields.readText(json, QStringLiteral("country"));
    f.notes = kContactFields.readText(json, QStringLiteral("notes"));
    f.latitude = kContactFields.readNumber(json, QStringLiteral("latitude"));
    f.longitude = kContactFields.readNumber(json, QStringLiteral("longitude"));
    f.userId = kContactFields.readInteger(json, QStringLiteral("user_id"));
    f.libraryOwnerId = kContactFields.readInteger(json, QStringLiteral("library_owner_id"));
    // A contact without this key counts as active, whereas has_book below stays absent so that
    // "not told" differs from false.
    f.isActive = kContactFields.readBool(json, QStringLiteral("is_active")).value_or(true);
    f.hasBook = kContactFields.readBool(json, QStringLiteral("has_book"));
    return Contact(std::move(f));
}

QJsonObject Contact::toJson() const {
    QJsonObject o;
    // The key is left out for a contact without an id.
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
    // Written only when known, so a later read finds the same absence.
    if (_f.hasBook) o.insert(QStringLiteral("has_book"), *_f.hasBook);
    return o;
}

QString Contact::fullName() const {
    // "Ada" and "Lovelace" give "Ada Lovelace"; without a first name no leading space appears.
    if (nonEmpty(_f.firstName) && !_f.name.isEmpty()) return *_f.firstName + QLatin1Char(' ') + _f.name;
    return _f.name;
}

QString Contact::displayName() const { return nonEmpty(_f.firstName) ? *_f.firstName : _f.name; }

QString Contact::formattedAddress() const {
    QStringList parts;
    // The order of this list is the order shown. Empty parts are skipped, so a postal code and a
    // city alone give "75001, Paris".
    for (const auto* part : {&_f.streetAddress, &_f.postalCode, &_f.city, &_f.country}) {
        if (nonEmpty(*part)) parts.append(**part);
    }
    if (!parts.isEmpty()) return parts.join(QStringLiteral(", "));
    // The single-text address is used only when none of the separate parts is filled.
    return _f.address.value_or(QString());
}
