#pragma once

// Another library this one knows, as the core keeps it. A value sent as anything but what its
// field holds reads as absent, so one odd row never spoils a peer list. The peer's relay write
// token is a credential and is not carried here.

#include <optional>

#include <QJsonObject>
#include <QString>

struct Peer final {
    int id = 0;
    QString name;
    QString url;
    // "accepted", "pending", …; absent when the source did not say.
    std::optional<QString> status;
    bool autoApprove = false;
    bool keyExchangeDone = false;
    std::optional<QString> displayName;
    std::optional<QString> libraryUuid;
    std::optional<QString> ed25519PublicKey;
    std::optional<QString> x25519PublicKey;
    std::optional<QString> relayUrl;
    std::optional<QString> mailboxId;
    std::optional<QString> lastSeen;
    std::optional<QString> lastSyncedAt;
    std::optional<QString> createdAt;
    // "incoming" on a pending connection request.
    std::optional<QString> direction;

    // Accepted, or of no stated status.
    bool isAccepted() const;
    // The name the user gave it, else its own.
    QString shownName() const;

    bool operator==(const Peer&) const = default;

    static Peer fromJson(const QJsonObject& json);
    // The keys of the core's peer rows ("connection_status" and "status" alike).
    QJsonObject toJson() const;
};
