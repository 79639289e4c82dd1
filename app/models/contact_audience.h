#pragma once

// Who receives the own contact card, and which directory followers get it sent or withdrawn.

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "hub_follow.h"

class ContactAudience final {
public:
    ContactAudience() = default;
    ContactAudience(bool pairedPeers, bool directoryFollowers)
        : _pairedPeers(pairedPeers), _directoryFollowers(directoryFollowers) {}

    // "paired", "directory", both joined by ",", or "".
    QString encode() const;
    // Never fails: unknown words are ignored.
    static ContactAudience decode(const QString& text);
    ContactAudience copyWith(std::optional<bool> pairedPeers, std::optional<bool> directoryFollowers) const;

    bool includes(const QString& nodeId, const QSet<QString>& pairedUuids) const;

    bool pairedPeers() const { return _pairedPeers; }
    bool directoryFollowers() const { return _directoryFollowers; }
    bool operator==(const ContactAudience&) const = default;

private:
    bool _pairedPeers = false;
    bool _directoryFollowers = false;
};

struct ContactSyncPlan final {
    QList<HubFollow> send;
    QList<HubFollow> withdraw;
    bool isEmpty() const { return send.isEmpty() && withdraw.isEmpty(); }
};

// For each active follower, in order: the card goes to those the audience includes (when the
// card is not empty and the follower has a key) and is withdrawn from the others that had one.
ContactSyncPlan planContactSync(const ContactAudience& audience, const QList<HubFollow>& followers, bool hasCard,
                                const QSet<QString>& pairedUuids);
