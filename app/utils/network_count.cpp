/*
 * Adds the active contacts that are not libraries to the peers that are not pending, counting
 * peers that share a library UUID once.
 */
#include "utils/network_count.h"

#include <QJsonObject>
#include <QSet>

namespace network_count {

int countNetworkContacts(const QList<Contact>& contacts, const QJsonArray& peers) {
    int count = 0;
    for (const Contact& contact : contacts) {
        if (contact.isActive() && contact.type().toLower() != QLatin1String("library")) ++count;
    }
    QSet<QString> libraries;
    for (const QJsonValue& value : peers) {
        if (!value.isObject()) continue;
        const QJsonObject peer = value.toObject();
        if (peer.value(QStringLiteral("connection_status")).toString() == QLatin1String("pending")) continue;
        const QJsonValue uuid = peer.value(QStringLiteral("library_uuid"));
        // Without a UUID there is nothing to match entries by, so each such peer counts
        // separately.
        if (uuid.isString() && !uuid.toString().isEmpty()) {
            if (libraries.contains(uuid.toString())) continue;
            libraries.insert(uuid.toString());
        }
        // Reached once per distinct UUID, as repeats have already been skipped.
        ++count;
    }
    return count;
}

}  // namespace network_count
