/*
 * Decides what the My network tab shows and where its cards lead, without touching a widget: the
 * functions work on the values passed in and return lists, texts, colours or targets. A filter and
 * a query narrow the lists, and an empty state is described for each filter. For a single
 * relation, the presence of its member and its follow drives the badge type, the dot, the tap
 * target and the sheet's actions. Texts go through the caller's translate function or are returned
 * as keys to be translated later.
 */
#include "screens/network/my_network/my_network_rules.h"
#include "theme/material_palette.h"

#include <QUrl>
#include <QVariantMap>

namespace my_network {

QList<FilterChip> filterChips(bool hubEnabled) {
    QList<FilterChip> chips{
        {LibraryFilter::all, QStringLiteral("network_filter_all"), QStringLiteral("netFilterAll"), QStringLiteral("people")},
        {LibraryFilter::nearby, QStringLiteral("lib_filter_nearby"), QStringLiteral("netFilterNearby"), QStringLiteral("near_me")},
    };
    // Added before the borrowers chip so that the order stays all, nearby, following, borrowers;
    // without a hub three chips remain.
    if (hubEnabled) {
        chips.append({LibraryFilter::following, QStringLiteral("lib_filter_following"), QStringLiteral("netFilterFollowing"),
                      QStringLiteral("bookmark")});
    }
    chips.append({LibraryFilter::borrowers, QStringLiteral("network_filter_borrowers"), QStringLiteral("netFilterBorrowers"),
                  QStringLiteral("person")});
    return chips;
}

// Without a hub the following chip does not exist, so a filter still set to it falls back to all;
// the other filters pass unchanged.
LibraryFilter effectiveFilter(LibraryFilter filter, bool hubEnabled) {
    return (filter == LibraryFilter::following && !hubEnabled) ? LibraryFilter::all : filter;
}

// A case-insensitive substring test. The query is not trimmed, so a lone space matches only texts
// that contain one.
bool matchesSearch(const QString& text, const QString& query) {
    return query.isEmpty() || text.toLower().contains(query.toLower());
}

// Keeps the source order and applies the query to whichever lists the filter lets through. All
// keeps the four lists, nearby the local peers and the relations with a member, following the
// relations with a follow, and borrowers only the borrowers. A relation with both a member and a
// follow therefore shows under nearby and under following. Nearby does not ask whether the member
// is online.
Lists visibleLists(const Lists& all, LibraryFilter filter, const QString& query) {
    Lists out;
    const bool local = filter == LibraryFilter::all || filter == LibraryFilter::nearby;
    const bool everything = filter == LibraryFilter::all;
    if (local) {
        for (const DiscoveredPeer& p : all.localPeers) {
            if (matchesSearch(p.name, query)) out.localPeers.append(p);
        }
    }
    for (const LibraryRelation& r : all.relations) {
        const bool passes = everything || (filter == LibraryFilter::nearby && r.member().has_value()) ||
                            (filter == LibraryFilter::following && r.follow().has_value());
        if (passes && matchesSearch(r.name(), query)) out.relations.append(r);
    }
    if (everything) {
        for (const Contact& c : all.knownLibraries) {
            if (matchesSearch(c.name(), query)) out.knownLibraries.append(c);
        }
    }
    if (everything || filter == LibraryFilter::borrowers) {
        for (const NetworkMember& m : all.borrowers) {
            if (matchesSearch(m.displayName(), query)) out.borrowers.append(m);
        }
    }
    return out;
}

QString formatLastRefresh(const QDateTime& time, const QDateTime& now, const TranslateFn& translate) {
    // Whole minutes, rounded down: 59 seconds give 0 and read as just now, 3599 seconds give 59
    // minutes, 7199 seconds give 119 minutes and so 1 hour. A time later than now also reads as
    // just now. Hours are not turned into days, so two days show as 48.
    const qint64 minutes = time.secsTo(now) / 60;
    if (minutes < 1) return translate(QStringLiteral("last_updated_just_now"));
    const qint64 hours = minutes / 60;
    if (hours >= 1) {
        return translate(QStringLiteral("last_updated_hours")).replace(QStringLiteral("%d"), QString::number(hours));
    }
    QString text = translate(QStringLiteral("last_updated_minutes"));
    const qsizetype at = text.indexOf(QStringLiteral("%d"));
    if (at >= 0) text.replace(at, 2, QString::number(minutes));
    return text;
}

// The sharing switch matters only for nearby, where it swaps the texts and offers to turn sharing
// on; the hub matters only for following, where it adds the button to the directory.
EmptyState emptyStateFor(LibraryFilter filter, bool hubEnabled, bool localSharingOn) {
    switch (filter) {
    case LibraryFilter::all:
        return {QStringLiteral("networkEmptyState"), QStringLiteral("people_outline"), material_palette::kAmber,
                QStringLiteral("no_contacts_title"), QStringLiteral("no_contacts_hint"),
                {EmptyAction::addConnection, EmptyAction::shareInvite}};
    case LibraryFilter::nearby:
        if (!localSharingOn) {
            return {QStringLiteral("networkEmptyNearby"), QStringLiteral("wifi_off"), material_palette::kGrey,
                    QStringLiteral("lan_sharing_off_title"), QStringLiteral("lan_sharing_off_hint"),
                    {EmptyAction::turnOnLocalSharing}};
        }
        return {QStringLiteral("networkEmptyNearby"), QStringLiteral("wifi_off"), material_palette::kGrey,
                QStringLiteral("no_nearby_peers"), QStringLiteral("no_nearby_peers_hint"), {}};
    case LibraryFilter::following: {
        QList<EmptyAction> actions;
        if (hubEnabled) actions.append(EmptyAction::browseDirectory);
        return {QStringLiteral("networkEmptyFollowing"), QStringLiteral("bookmark_outline"), followColor(),
                QStringLiteral("no_following_yet"), QStringLiteral("no_following_hint"), actions};
    }
    case LibraryFilter::borrowers:
        return {QStringLiteral("networkEmptyBorrowers"), QStringLiteral("person_outline"), material_palette::kOrange,
                QStringLiteral("no_borrowers_yet"), QStringLiteral("no_borrowers_hint"), {EmptyAction::addConnection}};
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QColor bothColor() { return material_palette::kTeal; }
QColor directColor() { return material_palette::kBlue; }
QColor followColor() { return material_palette::kDeepPurple; }

RelationType relationTypeOf(const LibraryRelation& relation) {
    const bool member = relation.member().has_value();
    const bool follow = relation.follow().has_value();
    if (member && follow) return {QStringLiteral("peer_type_both"), bothColor()};
    if (follow) return {QStringLiteral("peer_type_following"), followColor()};
    // Also the answer for a relation with neither a member nor a follow.
    return {QStringLiteral("peer_type_direct"), directColor()};
}

// No answer yet gives unknown, which is not the same as a false one. A library that is offline
// counts as reachable later if its member holds relay credentials or if it is followed; otherwise
// it is plainly offline.
Dot reachabilityDot(std::optional<bool> isOnline, const LibraryRelation& relation) {
    if (!isOnline) return Dot::unknown;
    if (*isOnline) return Dot::online;
    const bool relay = relation.member() && relation.member()->hasRelayCredentials();
    return (relay || relation.follow()) ? Dot::reachableLater : Dot::offline;
}

namespace {

// Zero stands for a relation without a member, so a follow-only profile opens at /peers/0/details
// and the page has to rely on the relation passed along as the extra.
int relationMemberIdOf(const LibraryRelation& relation) { return relation.member() ? relation.member()->id() : 0; }

}  // namespace

Target profileTarget(const LibraryRelation& relation) {
    return {QStringLiteral("/peers/%1/details").arg(relationMemberIdOf(relation)), QVariant::fromValue(relation)};
}

// The first match wins: a member with a URL opens its books even if it is also followed, then an
// active follow opens the directory page, and the rest, such as a follow that is not active, goes
// to the profile.
Target cardTapTarget(const LibraryRelation& relation) {
    const std::optional<NetworkMember>& member = relation.member();
    if (member && member->url()) {
        QVariantMap extra;
        extra.insert(QStringLiteral("id"), member->id());
        extra.insert(QStringLiteral("name"), relation.name());
        extra.insert(QStringLiteral("url"), *member->url());
        extra.insert(QStringLiteral("hasRelayCredentials"), member->hasRelayCredentials());
        extra.insert(QStringLiteral("nodeId"), relation.nodeId());
        // The key is present even without a caption; it then holds an invalid QVariant.
        extra.insert(QStringLiteral("caption"), member->caption() ? QVariant(*member->caption()) : QVariant());
        return {QStringLiteral("/peers/%1/books").arg(member->id()), extra};
    }
    if (relation.follow() && relation.follow()->status == QLatin1String("active")) {
        // Encoding keeps the node id a single path segment: "a/b" becomes "a%2Fb".
        return {QStringLiteral("/directory/") + QString::fromUtf8(QUrl::toPercentEncoding(relation.nodeId())), QVariant()};
    }
    return profileTarget(relation);
}

// The order here is the order of the list returned. A paired library with a URL and a settled
// follow gets all four actions, one with only a pending follow just the profile.
QList<CardAction> cardActions(const LibraryRelation& relation) {
    QList<CardAction> actions{CardAction::viewProfile};
    if (relation.member() && relation.member()->url()) actions.append(CardAction::sync);
    if (relation.follow() && !relation.followPending()) actions.append(CardAction::unfollow);
    if (relation.member()) actions.append(CardAction::removePairing);
    return actions;
}

QString deleteConfirmation(const QString& name, const std::optional<QString>& warningKey, const TranslateFn& translate) {
    QString text = translate(QStringLiteral("confirm_delete")) + QLatin1Char(' ') + name + QLatin1Char('?');
    if (warningKey) text += QStringLiteral("\n\n") + translate(*warningKey);
    return text;
}

QString localPeerName(const DiscoveredPeer& peer) { return peer.name; }

std::optional<QString> localPeerSubtitle(const DiscoveredPeer& peer) {
    if (!peer.deviceName || peer.deviceName->isEmpty()) return std::nullopt;
    // The device name is offered only when the peer's name is merely its host and port, as in
    // "den:8080"; a peer with a real name needs no second line.
    if (peer.name != peer.host + QLatin1Char(':') + QString::number(peer.port)) return std::nullopt;
    return peer.deviceName;
}

QString localPeerUrl(const DiscoveredPeer& peer) { return peer.httpUrl().toString(); }

QString pendingBannerText(int count, const TranslateFn& translate) {
    return translate(QStringLiteral("pending_connections_banner")).replace(QStringLiteral("{count}"), QString::number(count));
}

}  // namespace my_network

namespace my_network {

// The member's own avatar comes first, then the hub's, then the one from the directory. The
// Tomekin test runs on the winner only: if the member's is a Tomekin, the next source is not tried
// and the card shows initials made from the relation's name, as it does when no source has an
// avatar.
AvatarConfig cardAvatarConfig(const LibraryRelation& relation, const std::optional<AvatarConfig>& fromDirectory) {
    std::optional<AvatarConfig> config;
    if (relation.member() && relation.member()->avatarConfig()) config = relation.member()->avatarConfig();
    else if (relation.hubAvatarConfig()) config = relation.hubAvatarConfig();
    else config = fromDirectory;
    if (config && !config->isTomekin()) return *config;
    AvatarConfig::Changes changes;
    changes.eyes = QStringLiteral("default");
    changes.eyebrows = QStringLiteral("default");
    return AvatarConfig(QStringLiteral("initials"), relation.name()).copyWith(changes);
}

}  // namespace my_network
