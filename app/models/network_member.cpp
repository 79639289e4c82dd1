/*
 * Turns peer rows and address-book contacts into the same kind of list row, and a row back into a
 * contact. fromPeer checks the JSON key by key and throws through refuse on a wrong type, with the
 * avatar as the one lenient part, while fromContact copies values that are already typed. Both
 * fill a Fields value and move it into the new NetworkMember.
 */
#include "network_member.h"

#include <QJsonDocument>

#include "contact.h"
#include "json_type_error.h"
#include "utils/bounded_json.h"

namespace {

[[noreturn]] void refuse(const char* key, const char* expected) {
    throw ModelJsonTypeError(std::string("peer \"") + key + "\" is not " + expected);
}

// A missing key and a JSON null both give nullopt, and any other value that is no text throws. A
// returned text may still be empty.
std::optional<QString> optText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) refuse(key, "a text");
    return v.toString();
}

bool nonEmptyText(const QJsonObject& json, const char* key) {
    const auto v = optText(json, key);
    return v && !v->isEmpty();
}

// The config may come as an object or as a text that holds JSON. A std::exception raised on the
// way is swallowed and ends as nullopt, so a bad avatar costs the picture and not the whole peer.
std::optional<AvatarConfig> parseAvatarConfig(const QJsonValue& value) {
    try {
        if (value.isString()) {
            const QJsonDocument doc = parseBoundedJson(value.toString().toUtf8());
            if (!doc.isObject()) return std::nullopt;
            return AvatarConfig::fromJson(doc.object());
        }
        if (value.isObject()) return AvatarConfig::fromJson(value.toObject());
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

QString toString(NetworkMemberType type) {
    return type == NetworkMemberType::library ? QStringLiteral("NetworkMemberType.library")
                                              : QStringLiteral("NetworkMemberType.borrower");
}

QString toString(NetworkMemberSource source) {
    return source == NetworkMemberSource::network ? QStringLiteral("NetworkMemberSource.network")
                                                  : QStringLiteral("NetworkMemberSource.local");
}

NetworkMember NetworkMember::fromPeer(const QJsonObject& json) {
    Fields f;
    const QJsonValue id = json.value(QStringLiteral("id"));
    // toInteger gives 0 for a number with a fraction, so 2.5 is compared with 0 and refused, while
    // 7.0 equals 7 and passes.
    if (!id.isDouble() || id.toDouble() != static_cast<double>(id.toInteger())) refuse("id", "an integer");
    f.id = static_cast<int>(id.toInteger());
    const QJsonValue name = json.value(QStringLiteral("name"));
    if (!name.isString()) refuse("name", "a text");
    f.name = name.toString();
    f.type = NetworkMemberType::library;
    f.source = NetworkMemberSource::network;
    f.url = optText(json, "url");
    const auto connection = optText(json, "connection_status");
    const auto status = optText(json, "status");
    // Only "pending" is taken from connection_status, and it overrules a status of "connected".
    // With "accepted" there and no status, the result is "connected".
    f.status = connection == QLatin1String("pending") ? QStringLiteral("pending")
                                                       : status.value_or(QStringLiteral("connected"));
    f.lastSeen = optText(json, "last_seen");
    const QJsonValue exchanged = json.value(QStringLiteral("key_exchange_done"));
    if (exchanged.isBool()) {
        f.keyExchangeDone = exchanged.toBool();
    } else if (exchanged.isDouble()) {
        // A numeric flag is true at exactly 1; 0 and 2 both give false.
        f.keyExchangeDone = exchanged.toDouble() == 1;
    } else if (!exchanged.isUndefined() && !exchanged.isNull()) {
        refuse("key_exchange_done", "a bool");
    }
    f.libraryUuid = optText(json, "library_uuid");
    // The three keys are read before they are combined, so a value that is no text throws even
    // when an earlier key is missing.
    const bool relay = nonEmptyText(json, "relay_url");
    const bool mailbox = nonEmptyText(json, "mailbox_id");
    const bool token = nonEmptyText(json, "relay_write_token");
    f.hasRelayCredentials = relay && mailbox && token;
    f.relayWriteTokenInvalidAt = optText(json, "relay_write_token_invalid_at");
    f.caption = optText(json, "display_name");
    f.avatarConfig = parseAvatarConfig(json.value(QStringLiteral("avatar_config")));
    return NetworkMember(std::move(f));
}

NetworkMember NetworkMember::fromContact(const Contact& c) {
    Fields f;
    f.id = 0;
    f.contactId = c.id();
    f.name = c.name();
    f.firstName = c.firstName();
    // Any contact type other than "borrower" becomes library, and toContact then writes "library"
    // for it.
    f.type = c.type() == QLatin1String("borrower") ? NetworkMemberType::borrower : NetworkMemberType::library;
    f.source = NetworkMemberSource::local;
    f.email = c.email();
    f.phone = c.phone();
    f.notes = c.notes();
    f.address = c.address();
    f.streetAddress = c.streetAddress();
    f.postalCode = c.postalCode();
    f.city = c.city();
    f.country = c.country();
    f.latitude = c.latitude();
    f.longitude = c.longitude();
    f.isActive = c.isActive();
    return NetworkMember(std::move(f));
}

NetworkMember NetworkMember::withCaption(std::optional<QString> caption) const {
    Fields f = _f;
    f.caption = std::move(caption);
    return NetworkMember(std::move(f));
}

// A row made by fromPeer has no contactId and no isActive, so its contact gets no id and counts as
// active. The URL, status and caption are not carried over.
Contact NetworkMember::toContact() const {
    Contact::Fields c;
    c.id = _f.contactId;
    c.type = _f.type == NetworkMemberType::borrower ? QStringLiteral("borrower") : QStringLiteral("library");
    c.name = _f.name;
    c.firstName = _f.firstName;
    c.email = _f.email;
    c.phone = _f.phone;
    c.address = _f.address;
    c.streetAddress = _f.streetAddress;
    c.postalCode = _f.postalCode;
    c.city = _f.city;
    c.country = _f.country;
    c.latitude = _f.latitude;
    c.longitude = _f.longitude;
    c.notes = _f.notes;
    c.isActive = _f.isActive.value_or(true);
    return Contact(std::move(c));
}

// An empty timestamp text counts as no timestamp, the same as an absent one.
bool NetworkMember::hasStaleConnection() const {
    return _f.relayWriteTokenInvalidAt && !_f.relayWriteTokenInvalidAt->isEmpty();
}

// First name "Ann" and name "Lee" give "Ann Lee"; without a first name there is no leading space.
QString NetworkMember::displayName() const {
    if (_f.firstName && !_f.firstName->isEmpty()) return *_f.firstName + QLatin1Char(' ') + _f.name;
    return _f.name;
}
