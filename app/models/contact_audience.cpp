/*
 * Stores the choice of card recipients as a short word list and turns it into a plan of follower
 * updates. The planner only sorts followers into two lists; sending is left to its caller.
 */
#include "contact_audience.h"

#include <QStringList>

QString ContactAudience::encode() const {
    QStringList words;
    if (_pairedPeers) words << QStringLiteral("paired");
    if (_directoryFollowers) words << QStringLiteral("directory");
    return words.join(QLatin1Char(','));
}

ContactAudience ContactAudience::decode(const QString& text) {
    QSet<QString> words;
    // Trimming lets "paired, directory" read like "paired,directory"; the set makes order and
    // repeats irrelevant.
    for (const QString& piece : text.split(QLatin1Char(','))) words.insert(piece.trimmed());
    return ContactAudience(words.contains(QStringLiteral("paired")), words.contains(QStringLiteral("directory")));
}

ContactAudience ContactAudience::copyWith(std::optional<bool> pairedPeers, std::optional<bool> directoryFollowers) const {
    // An absent argument keeps the current choice, while false switches it off.
    return ContactAudience(pairedPeers.value_or(_pairedPeers), directoryFollowers.value_or(_directoryFollowers));
}

bool ContactAudience::includes(const QString& nodeId, const QSet<QString>& pairedUuids) const {
    // The directory choice admits any node, so the paired set is not consulted.
    if (_directoryFollowers) return true;
    return _pairedPeers && pairedUuids.contains(nodeId);
}

ContactSyncPlan planContactSync(const ContactAudience& audience, const QList<HubFollow>& followers, bool hasCard,
                                const QSet<QString>& pairedUuids) {
    ContactSyncPlan plan;
    for (const HubFollow& f : followers) {
        if (f.status != QLatin1String("active")) continue;
        // Without a card nobody is included, so followers holding an earlier one fall to the
        // withdrawal branch.
        const bool include = hasCard && (audience.directoryFollowers() ||
                                         (audience.pairedPeers() && pairedUuids.contains(f.followerNodeId)));
        if (include) {
            // An included follower without a key lands in neither list.
            if (f.followerX25519PublicKey && !f.followerX25519PublicKey->isEmpty()) plan.send.append(f);
        } else if (f.encryptedContact && !f.encryptedContact->isEmpty()) {
            plan.withdraw.append(f);
        }
    }
    return plan;
}
