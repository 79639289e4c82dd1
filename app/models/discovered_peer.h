#pragma once

// One library seen on the local network, as the discovery's peer table holds it.

#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

struct DiscoveredPeer {
    QString name;  // the instance name without its " (n)" suffix
    QString host;  // an IPv4 address
    int port = 0;
    QList<QString> addresses;  // `host` alone
    std::optional<QString> libraryId;
    std::optional<QString> deviceName;
    std::optional<QString> ed25519PublicKey;
    std::optional<QString> x25519PublicKey;
    QDateTime discoveredAt;  // local time of the event that produced the entry

    // "http://host:port", built from its parts rather than pasted text.
    QUrl httpUrl() const;
    // "discovered_at" is ISO 8601 local time without a zone; absent values are null.
    QJsonObject toJson() const;

    bool operator==(const DiscoveredPeer&) const = default;
};
