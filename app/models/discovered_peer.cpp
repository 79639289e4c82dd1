/*
 * Describes a discovered peer as a JSON object and as the base address for HTTP calls to it.
 */
#include "discovered_peer.h"

#include <QJsonArray>

namespace {

// Writes an absent value as an explicit null, so the key stays in the object.
QJsonValue discoveredPeerOptional(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace

QJsonObject DiscoveredPeer::toJson() const {
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("addresses"), QJsonArray::fromStringList(addresses)},
        {QStringLiteral("library_id"), discoveredPeerOptional(libraryId)},
        {QStringLiteral("device_name"), discoveredPeerOptional(deviceName)},
        {QStringLiteral("ed25519_public_key"), discoveredPeerOptional(ed25519PublicKey)},
        {QStringLiteral("x25519_public_key"), discoveredPeerOptional(x25519PublicKey)},
        {QStringLiteral("discovered_at"), discoveredAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
    };
}

QUrl DiscoveredPeer::httpUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    return url;
}
