/*
 * Gives peers and contacts one shape, so that a list can treat them alike. The two factories fill
 * Fields and record the origin in source; after construction there is only const access, and
 * withCaption answers with a new object. What an origin does not supply stays at its default, so a
 * reader has to expect absent values.
 */
#pragma once

// One row of the network list: a library known to the core (a peer) or an entry of the own
// address book. Immutable.

#include <optional>

#include <QJsonObject>
#include <QString>

#include "avatar_config.h"

// The declarations below need no more than the name of Contact, but code that calls toContact must
// include contact.h.
class Contact;

enum class NetworkMemberType { library, borrower };
enum class NetworkMemberSource { network, local };

QString toString(NetworkMemberType type);
QString toString(NetworkMemberSource source);

class NetworkMember final {
public:
    struct Fields {
        // Identifies a peer. It is 0 on rows made by fromContact, which carry their identity in
        // contactId.
        int id = 0;
        std::optional<QString> contactId;
        QString name;
        std::optional<QString> firstName;
        NetworkMemberType type = NetworkMemberType::library;
        NetworkMemberSource source = NetworkMemberSource::network;
        std::optional<QString> email, phone, notes, address, streetAddress, postalCode, city, country;
        std::optional<double> latitude, longitude;
        std::optional<bool> isActive;
        std::optional<QString> url;
        // Set on each row from fromPeer, by default to "connected", and left absent by
        // fromContact.
        std::optional<QString> status;
        std::optional<QString> lastSeen;
        bool keyExchangeDone = false;
        std::optional<QString> libraryUuid;
        // True when the relay URL, the mailbox id and the write token all came as non-empty texts;
        // the row keeps this answer and not the three values.
        bool hasRelayCredentials = false;
        std::optional<QString> relayWriteTokenInvalidAt;
        // Kept apart from name: displayName() does not look at it, so a view that wants the
        // caption must ask for it.
        std::optional<QString> caption;
        std::optional<AvatarConfig> avatarConfig;
    };

    // Takes the fields as given; the type checks are made in fromPeer, before this point.
    explicit NetworkMember(Fields fields) : _f(std::move(fields)) {}

    // A peer map of the core's peer list; a value of the wrong type throws ModelJsonTypeError.
    static NetworkMember fromPeer(const QJsonObject& json);
    static NetworkMember fromContact(const Contact& contact);

    NetworkMember withCaption(std::optional<QString> caption) const;
    Contact toContact() const;
    bool hasStaleConnection() const;
    QString displayName() const;

    const Fields& fields() const { return _f; }
    int id() const { return _f.id; }
    const QString& name() const { return _f.name; }
    NetworkMemberType type() const { return _f.type; }
    NetworkMemberSource source() const { return _f.source; }
    const std::optional<QString>& status() const { return _f.status; }
    const std::optional<QString>& url() const { return _f.url; }
    const std::optional<QString>& libraryUuid() const { return _f.libraryUuid; }
    bool keyExchangeDone() const { return _f.keyExchangeDone; }
    bool hasRelayCredentials() const { return _f.hasRelayCredentials; }
    const std::optional<QString>& caption() const { return _f.caption; }
    const std::optional<AvatarConfig>& avatarConfig() const { return _f.avatarConfig; }

private:
    Fields _f;
};
