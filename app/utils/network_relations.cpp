/*
 * Builds the network lists from contacts, peer records, followed libraries and peers discovered
 * nearby. merge joins peers and follows into relations keyed by node id, applies announced names,
 * sorts, and then derives the local peers and known libraries from what is already listed. The
 * remaining functions update or convert these results: they refresh names, write relations back as
 * peer records, and find direct addresses for members. They keep no state and return new values.
 */
#include "utils/network_relations.h"

#include <QHash>
#include <QUrl>

#include <algorithm>

#include "utils/known_libraries.h"

namespace network_relations {

namespace {

struct AnnouncedNames {
    QHash<QString, QString> byHost;
    QHash<QString, QString> byLibraryId;
};

AnnouncedNames announcedNamesOf(const QList<DiscoveredPeer>& discovered) {
    AnnouncedNames names;
    for (const DiscoveredPeer& peer : discovered) {
        // A later peer on the same host replaces an earlier one, so the last name announced there
        // is used.
        names.byHost.insert(peer.host, peer.name);
        if (peer.libraryId) names.byLibraryId.insert(*peer.libraryId, peer.name);
    }
    return names;
}

std::optional<QString> announcedNameOf(const NetworkMember& member, const AnnouncedNames& names) {
    // The library id is tried before the host, because an address can change or pass to another
    // device while the id still names the same library.
    if (member.libraryUuid() && names.byLibraryId.contains(*member.libraryUuid())) {
        return names.byLibraryId.value(*member.libraryUuid());
    }
    if (!member.url()) return std::nullopt;
    const std::optional<QString> host = hostOf(*member.url());
    if (!host || !names.byHost.contains(*host)) return std::nullopt;
    return names.byHost.value(*host);
}

// Also used by urlUpgrades to compare with a stored address as text, so a change of format here
// would make unchanged addresses look new.
QString directAddressOf(const DiscoveredPeer& peer) {
    return QStringLiteral("http://") + peer.host + QLatin1Char(':') + QString::number(peer.port);
}

template <typename T, typename Name>
void sortByLowerName(QList<T>& list, Name name) {
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return name(a).toLower() < name(b).toLower(); });
}

}  // namespace

// The UUID serves as key where there is one, so that a follow of the same library can find its
// member. Otherwise the key comes from the record id: id 12 gives "peer_12".
QString nodeIdOf(const NetworkMember& member) {
    if (member.libraryUuid() && !member.libraryUuid()->isEmpty()) return *member.libraryUuid();
    return QStringLiteral("peer_") + QString::number(member.id());
}

std::optional<QString> hostOf(const QString& url) {
    // Strict mode refuses malformed addresses instead of repairing them. An address without a host
    // also gives nothing, so no empty host gets into the sets built from this.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    return parsed.host();
}

Lists merge(const Sources& sources) {
    Lists out;
    for (const Contact& contact : sources.contacts) {
        if (contact.type() == QLatin1String("borrower")) out.borrowers.append(NetworkMember::fromContact(contact));
    }
    sortByLowerName(out.borrowers, [](const NetworkMember& m) { return m.name(); });

    // One member per library UUID: the first keeps its place, the highest id its data.
    QList<NetworkMember> members;
    // Maps a UUID to its index in members. The indexes stay right because members is only appended
    // to or overwritten in place.
    QHash<QString, qsizetype> placeOfUuid;
    for (const QJsonObject& record : sources.peers) {
        const NetworkMember member = NetworkMember::fromPeer(record);
        const std::optional<QString>& uuid = member.libraryUuid();
        if (!uuid) {
            // Without a UUID, duplicates cannot be recognised, so the record is kept as a member
            // of its own.
            members.append(member);
            continue;
        }
        const auto place = placeOfUuid.constFind(*uuid);
        if (place == placeOfUuid.cend()) {
            // The size before the append is the index that the new member is about to take.
            placeOfUuid.insert(*uuid, members.size());
            members.append(member);
        } else if (member.id() > members[*place].id()) {
            // With ids 3 and 9 sharing a UUID and id 5 between them without one, the result is 9,
            // 5: the newer record takes the older one's place.
            members[*place] = member;
        }
    }

    const DirectoryNames& dir = sources.directory;
    const auto avatarFor = [&dir](const QString& key) {
        // The directory callbacks are optional, and calling an empty std::function would throw, so
        // each is tested before use.
        return dir.avatarConfigFor ? dir.avatarConfigFor(key) : std::nullopt;
    };
    QList<LibraryRelation> relations;
    for (const NetworkMember& member : std::as_const(members)) {
        const QString key = nodeIdOf(member);
        relations.append(LibraryRelation(key, std::nullopt, member, std::nullopt, avatarFor(key)));
    }
    for (const HubFollow& follow : dir.following) {
        const QString& key = follow.followedNodeId;
        // Finds the member's relation when the followed node id equals its library UUID. A follow
        // that matches nothing becomes a relation without a member.
        const auto existing = std::find_if(relations.begin(), relations.end(),
                                           [&key](const LibraryRelation& r) { return r.nodeId() == key; });
        if (existing == relations.end()) {
            relations.append(LibraryRelation(key, dir.displayNameFor ? dir.displayNameFor(key) : std::nullopt, std::nullopt,
                                             follow, avatarFor(key)));
            continue;
        }
        // A custom follow name replaces the display name only when there is one. The relation is
        // then rebuilt with its member kept and the follow added.
        std::optional<QString> name = existing->displayName();
        if (dir.customFollowName) {
            if (std::optional<QString> custom = dir.customFollowName(key)) name = custom;
        }
        *existing = LibraryRelation(key, name, existing->member(), follow, avatarFor(key));
    }

    // Runs after the follows, so for a member the announced name is applied over a custom follow
    // name. An announced name equal to the member's own changes nothing.
    const AnnouncedNames announced = announcedNamesOf(sources.discovered);
    for (LibraryRelation& relation : relations) {
        if (!relation.member()) continue;
        const std::optional<QString> name = announcedNameOf(*relation.member(), announced);
        if (name && *name != relation.member()->name()) relation = relation.withDisplayName(*name);
    }
    // Sorting has to wait until the names are settled, since it uses the name each relation ends
    // up with.
    sortByLowerName(relations, [](const LibraryRelation& r) { return r.name(); });
    out.relations = relations;

    for (const NetworkMember& member : std::as_const(members)) {
        // Both sets must be complete before visibleLocalPeers uses them to leave out the peers
        // that are already members.
        if (member.libraryUuid()) out.peerLibraryUuids.insert(*member.libraryUuid());
        if (member.url()) {
            if (const std::optional<QString> host = hostOf(*member.url())) out.peerHosts.insert(*host);
        }
    }
    out.localPeers = visibleLocalPeers(sources.discovered, out.peerLibraryUuids, out.peerHosts);

    // Member names are added beside relation names because a relation may be shown under another
    // name. A library contact matching either one, or a discovered peer, is not listed again.
    QStringList names;
    for (const LibraryRelation& relation : std::as_const(out.relations)) names.append(relation.name());
    for (const NetworkMember& member : std::as_const(members)) names.append(member.name());
    for (const DiscoveredPeer& peer : sources.discovered) names.append(peer.name);
    out.knownLibraries =
        known_libraries::selectUnpairedLibraryContacts(sources.contacts, known_libraries::normalizedNameSet(names));
    return out;
}

QJsonObject peerRecordOf(const LibraryRelation& relation) {
    // The relation must have a member; peerRecordsOf checks this before calling.
    const NetworkMember& m = *relation.member();
    const auto orNull = [](const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
    // Only the presence of relay credentials is recorded: the three relay keys hold "present" or
    // null, not the credentials themselves.
    const QJsonValue relay = m.hasRelayCredentials() ? QJsonValue(QStringLiteral("present")) : QJsonValue(QJsonValue::Null);
    // An absent status reads as empty here, so connection_status becomes "accepted", while the
    // "status" key itself stays null.
    const QString status = m.status().value_or(QString());
    return QJsonObject{
        {QStringLiteral("id"), m.id()},
        {QStringLiteral("name"), m.name()},
        {QStringLiteral("url"), orNull(m.url())},
        {QStringLiteral("library_uuid"), orNull(m.libraryUuid())},
        {QStringLiteral("status"), m.status() ? QJsonValue(status) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("connection_status"), status == QLatin1String("pending") ? QStringLiteral("pending")
                                                                                 : QStringLiteral("accepted")},
        {QStringLiteral("last_seen"), orNull(m.fields().lastSeen)},
        {QStringLiteral("key_exchange_done"), m.keyExchangeDone()},
        {QStringLiteral("relay_url"), relay},
        {QStringLiteral("mailbox_id"), relay},
        {QStringLiteral("relay_write_token"), relay},
        {QStringLiteral("display_name"), orNull(relation.caption())},
    };
}

QList<QJsonObject> peerRecordsOf(const QList<LibraryRelation>& relations) {
    QList<QJsonObject> records;
    for (const LibraryRelation& relation : relations) {
        // Relations that exist only through a follow have no peer record and are skipped.
        if (relation.member()) records.append(peerRecordOf(relation));
    }
    return records;
}

QList<DiscoveredPeer> visibleLocalPeers(const QList<DiscoveredPeer>& discovered, const QSet<QString>& peerLibraryUuids,
                                        const QSet<QString>& peerHosts) {
    QList<DiscoveredPeer> visible;
    for (const DiscoveredPeer& peer : discovered) {
        // Either match hides the peer: the library id finds a member whose address has changed,
        // and the host finds one whose id is not announced.
        if (peer.libraryId && peerLibraryUuids.contains(*peer.libraryId)) continue;
        if (peerHosts.contains(peer.host)) continue;
        visible.append(peer);
    }
    return visible;
}

bool sameHosts(const QList<DiscoveredPeer>& a, const QList<DiscoveredPeer>& b) {
    if (a.size() != b.size()) return false;
    const auto keys = [](const QList<DiscoveredPeer>& list) {
        QSet<QString> out;
        // Compares host and port only, so a different order, name or library id does not make the
        // lists differ.
        for (const DiscoveredPeer& p : list) out.insert(p.host + QLatin1Char(':') + QString::number(p.port));
        return out;
    };
    return keys(a) == keys(b);
}

QList<LibraryRelation> withAnnouncedNames(const QList<LibraryRelation>& relations, const QList<DiscoveredPeer>& discovered,
                                          bool* changed) {
    const AnnouncedNames announced = announcedNamesOf(discovered);
    QList<LibraryRelation> out;
    bool any = false;
    for (const LibraryRelation& relation : relations) {
        if (relation.member()) {
            const std::optional<QString> name = announcedNameOf(*relation.member(), announced);
            // The last comparison leaves out relations that already show the announced name, so an
            // update that brings nothing new does not set the flag.
            if (name && *name != relation.member()->name() && *name != relation.name()) {
                out.append(relation.withDisplayName(*name));
                any = true;
                continue;
            }
        }
        out.append(relation);
    }
    // The flag is optional; callers may pass null.
    if (changed) *changed = any;
    return out;
}

QList<UrlUpgrade> urlUpgrades(const QList<LibraryRelation>& relations, const QList<DiscoveredPeer>& discovered,
                              const QSet<int>& inFlight) {
    QHash<QString, DiscoveredPeer> byLibraryId;
    QHash<QString, DiscoveredPeer> byName;
    for (const DiscoveredPeer& peer : discovered) {
        if (peer.libraryId) byLibraryId.insert(*peer.libraryId, peer);
        // Names need not be unique: the last peer with a given name is the one found.
        byName.insert(peer.name, peer);
    }
    QList<UrlUpgrade> upgrades;
    for (const LibraryRelation& relation : relations) {
        if (!relation.member()) continue;
        const NetworkMember& member = *relation.member();
        // Members without an address have nothing to upgrade, and those whose ids are in inFlight
        // are passed over.
        if (!member.url() || inFlight.contains(member.id())) continue;
        const QString& url = *member.url();
        const std::optional<QString>& uuid = member.libraryUuid();
        std::optional<DiscoveredPeer> candidate;
        QString reason;
        if (url.startsWith(QLatin1String("relay://"))) {
            if (uuid && byLibraryId.contains(*uuid)) {
                candidate = byLibraryId.value(*uuid);
            } else if (byName.contains(member.displayName())) {
                candidate = byName.value(member.displayName());
            }
            reason = QStringLiteral("relay→LAN");
        } else if (uuid && byLibraryId.contains(*uuid)) {
            const DiscoveredPeer& peer = byLibraryId[*uuid];
            // Only a differing address is an upgrade: a peer that moves from port 8000 to 8001 is
            // reported, one that stays put is not. A new host is reported under the same reason.
            if (directAddressOf(peer) != url) candidate = peer;
            reason = QStringLiteral("port update");
        }
        if (!candidate) continue;
        // Carries both the discovered library id and the member's own UUID, which can differ or be
        // absent when the match was made by name.
        upgrades.append(UrlUpgrade{member.id(), relation.name(), directAddressOf(*candidate), reason, candidate->libraryId, uuid});
    }
    return upgrades;
}

}  // namespace network_relations
