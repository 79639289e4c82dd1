#pragma once

// One library seen on the local network: what its DNS-SD announcement says.

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

struct DiscoveredPeer {
    // The service instance name without its number suffix.
    QString name;
    QString host;
    int port = 8000;
    QStringList addresses;
    std::optional<QString> libraryId;
    std::optional<QString> deviceName;
    std::optional<QString> ed25519PublicKey;
    std::optional<QString> x25519PublicKey;
    QDateTime discoveredAt;

    bool operator==(const DiscoveredPeer&) const = default;
};
