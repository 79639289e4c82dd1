#pragma once

// The merge behind the My network tab: address-book contacts, the core's peers, the directory
// follows and the libraries seen on the local network become relations (paired and followed
// libraries, one per library), borrowers, local libraries not connected yet and known but
// unpaired library contacts. Also the 3-second pass's rules: the names libraries announce and
// the stored addresses a local announcement may upgrade. Pure functions over values.

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include "models/avatar_config.h"
#include "models/contact.h"
#include "models/discovered_peer.h"
#include "models/hub_follow.h"
#include "models/library_relation.h"
#include "models/network_member.h"

namespace network_relations {

// What the merge reads of the directory.
struct DirectoryNames {
    QList<HubFollow> following;
    std::function<std::optional<AvatarConfig>(const QString& nodeId)> avatarConfigFor;
    std::function<std::optional<QString>(const QString& nodeId)> displayNameFor;
    // The name the user gave a followed library.
    std::function<std::optional<QString>(const QString& nodeId)> customFollowName;
};

struct Sources {
    QList<Contact> contacts;
    // Peer records as the core's peer list gives them.
    QList<QJsonObject> peers;
    DirectoryNames directory;
    QList<DiscoveredPeer> discovered;
};

struct Lists {
    QList<NetworkMember> borrowers;
    QList<LibraryRelation> relations;
    QList<DiscoveredPeer> localPeers;
    QList<Contact> knownLibraries;
    QSet<QString> peerLibraryUuids;
    QSet<QString> peerHosts;
};

// A peer's library UUID, else "peer_" and its id.
QString nodeIdOf(const NetworkMember& member);
// The host of a URL; none when it does not parse or has none.
std::optional<QString> hostOf(const QString& url);
// Throws what NetworkMember::fromPeer throws for a malformed record.
Lists merge(const Sources& sources);

// The record a relation's member is rebuilt into when the peers cannot be read.
QJsonObject peerRecordOf(const LibraryRelation& relation);
QList<QJsonObject> peerRecordsOf(const QList<LibraryRelation>& relations);

// The discovered libraries that are none of the peers (by library id or host), in order.
QList<DiscoveredPeer> visibleLocalPeers(const QList<DiscoveredPeer>& discovered, const QSet<QString>& peerLibraryUuids,
                                        const QSet<QString>& peerHosts);
// Same length and the same set of "host:port".
bool sameHosts(const QList<DiscoveredPeer>& a, const QList<DiscoveredPeer>& b);

// The relations with the names their libraries announce (by library UUID, else by the host of
// the URL) where that differs from both the member's name and the relation's; `changed` tells
// whether any did.
QList<LibraryRelation> withAnnouncedNames(const QList<LibraryRelation>& relations, const QList<DiscoveredPeer>& discovered,
                                          bool* changed);

// A stored address that a local announcement would replace.
struct UrlUpgrade {
    int peerId = 0;
    QString relationName;
    QString newUrl;
    // "relay→LAN" or "port update".
    QString reason;
    // What the announcement claims.
    std::optional<QString> announcedLibraryId;
    // What this library knows of the peer, which the candidate must prove.
    std::optional<QString> libraryUuid;
};
// In relation order, skipping members whose id is in `inFlight`.
QList<UrlUpgrade> urlUpgrades(const QList<LibraryRelation>& relations, const QList<DiscoveredPeer>& discovered,
                              const QSet<int>& inFlight);

}  // namespace network_relations
