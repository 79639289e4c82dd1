#pragma once

// The rules of the My network tab, as pure functions over its lists: the filter chips and what
// each filter lets through, the search, the last-refresh line, the empty state of each filter,
// and the relation card's type, reachability dot, tap target and actions.

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include "models/contact.h"
#include "models/discovered_peer.h"
#include "models/library_relation.h"
#include "models/network_member.h"
#include "utils/translation_lookup.h"

namespace my_network {

enum class LibraryFilter { all, nearby, following, borrowers };

struct FilterChip {
    LibraryFilter value;
    QString textKey;
    QString objectName;
    QString icon;
};

// The chips in the order shown; the following chip only while the directory is on.
QList<FilterChip> filterChips(bool hubEnabled);
// The filter a build shows: following falls back to all while the directory is off.
LibraryFilter effectiveFilter(LibraryFilter filter, bool hubEnabled);

// True for an empty query, else when the text contains the query, case ignored.
bool matchesSearch(const QString& text, const QString& query);

struct Lists {
    QList<DiscoveredPeer> localPeers;
    QList<LibraryRelation> relations;
    QList<Contact> knownLibraries;
    QList<NetworkMember> borrowers;

    bool isEmpty() const { return localPeers.isEmpty() && relations.isEmpty() && knownLibraries.isEmpty() && borrowers.isEmpty(); }
};
// What the filter lets through, then the search.
Lists visibleLists(const Lists& all, LibraryFilter filter, const QString& query);

// "last_updated_just_now", "last_updated_minutes" or "last_updated_hours" with its number.
QString formatLastRefresh(const QDateTime& time, const QDateTime& now, const TranslateFn& translate);

enum class EmptyAction { addConnection, shareInvite, browseDirectory, turnOnLocalSharing };
struct EmptyState {
    QString objectName;
    QString icon;
    QColor color;
    QString titleKey;
    QString hintKey;
    QList<EmptyAction> actions;
};
// `localSharingOn`: whether this library shares itself on the local network; while it is off
// nobody is found there, and the nearby filter says so with a button that switches it on.
EmptyState emptyStateFor(LibraryFilter filter, bool hubEnabled, bool localSharingOn = true);

// The relation's kind: the avatar's tooltip and the colour it is drawn in.
struct RelationType {
    QString tooltipKey;
    QColor color;
};
RelationType relationTypeOf(const LibraryRelation& relation);
// Teal, blue and deep purple, the kinds' colours wherever they are shown.
QColor bothColor();
QColor directColor();
QColor followColor();

enum class Dot { online, reachableLater, offline, unknown };
Dot reachabilityDot(std::optional<bool> isOnline, const LibraryRelation& relation);

// Where a tap on the card leads: the route and what it is handed.
struct Target {
    QString location;
    QVariant extra;
};
Target cardTapTarget(const LibraryRelation& relation);
// The profile page of the relation.
Target profileTarget(const LibraryRelation& relation);

enum class CardAction { viewProfile, sync, unfollow, removePairing };
QList<CardAction> cardActions(const LibraryRelation& relation);

// The confirmation of a deletion: "confirm_delete", the name and "?", and the warning's text
// after two line breaks when given.
QString deleteConfirmation(const QString& name, const std::optional<QString>& warningKey, const TranslateFn& translate);

// The shown name of a local library and, when its announced name is just its address, the
// device name to show beneath.
QString localPeerName(const DiscoveredPeer& peer);
std::optional<QString> localPeerSubtitle(const DiscoveredPeer& peer);
// "http://host:port".
QString localPeerUrl(const DiscoveredPeer& peer);

// "pending_connections_banner" with the count put in.
QString pendingBannerText(int count, const TranslateFn& translate);

}  // namespace my_network

namespace my_network {

// The picture the card draws: the member's configuration, else the relation's hub one, else
// `fromDirectory`; with none, or the mascot, the initials of the relation's name.
AvatarConfig cardAvatarConfig(const LibraryRelation& relation, const std::optional<AvatarConfig>& fromDirectory);

}  // namespace my_network
