/*
 * Holds the decisions of the network screens as functions without state, so the same input gives
 * the same answer and no widget is needed. The Discover functions work in a chain: the filters
 * pick an empty case, and that case picks the text key and the icon. The two URL functions return
 * nothing for text they do not accept, so callers must test the result.
 */
#include "screens/network/network_screen_rules.h"

#include <algorithm>

#include "models/library_relation.h"
#include "theme/material_palette.h"

namespace network_rules {

// A route asking for -1 opens tab 0, and one asking for 7 opens tab 1.
int clampedTab(int initialTab) { return std::clamp(initialTab, 0, 1); }

// The search outranks the location: with both filters set the answer is NoResults, and
// offersShareCity() likewise declines.
DiscoverEmpty discoverEmptyCase(DiscoverFilters filters) {
    if (filters.search) return DiscoverEmpty::NoResults;
    if (filters.location) return DiscoverEmpty::NoResultsInLocation;
    return DiscoverEmpty::Empty;
}

QString discoverEmptyKey(DiscoverEmpty empty) {
    switch (empty) {
    case DiscoverEmpty::NoResults: return QStringLiteral("directory_no_results");
    case DiscoverEmpty::NoResultsInLocation: return QStringLiteral("directory_no_results_in_location");
    case DiscoverEmpty::Empty: break;
    }
    return QStringLiteral("directory_empty");
}

QString discoverEmptyIcon(DiscoverEmpty empty) {
    switch (empty) {
    case DiscoverEmpty::NoResults: return QStringLiteral("search_off");
    case DiscoverEmpty::NoResultsInLocation: return QStringLiteral("location_off");
    case DiscoverEmpty::Empty: break;
    }
    return QStringLiteral("public_off");
}

bool offersShareCity(DiscoverFilters filters, bool shareCity) { return filters.location && !filters.search && !shareCity; }

// An id of 16 characters stays whole. One of 17 becomes 8 + 3 + 8 = 19 characters, so the short
// form saves space from 20 characters on.
QString shortNodeId(const QString& nodeId) {
    if (nodeId.size() <= 16) return nodeId;
    return nodeId.left(8) + QStringLiteral("...") + nodeId.right(8);
}

std::optional<QUrl> websiteUrl(const QString& website) {
    QString text = website.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://"))) text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.host().contains(QLatin1Char('.'))) return std::nullopt;
    return url;
}

QColor relationColor(const LibraryRelation& relation) {
    if (relation.member() && relation.follow()) return material_palette::kTeal;  // teal
    if (relation.member()) return material_palette::kBlue;                       // blue
    return material_palette::kDeepPurple;                                              // deep purple
}

// Counts digits and ignores the rest, so "+12 34-5" just passes with five.
bool phoneIsTappable(const QString& phone) {
    return std::count_if(phone.begin(), phone.end(), [](QChar c) { return c.isDigit(); }) >= 5;
}

// Any status other than these two, the empty one included, offers to add the peer.
PeerSearchAction peerSearchAction(const QString& status) {
    if (status == QLatin1String("active")) return PeerSearchAction::Browse;
    if (status == QLatin1String("pending")) return PeerSearchAction::Sent;
    return PeerSearchAction::Add;
}

bool hasRelayCredentials(const std::optional<QString>& relayUrl, const std::optional<QString>& mailboxId) {
    return relayUrl && !relayUrl->isEmpty() && mailboxId && !mailboxId->isEmpty();
}

std::optional<QUrl> peerAddressUrl(const QString& typed) {
    QString text = typed.trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char(' '))) return std::nullopt;
    if (!text.contains(QLatin1String("://"))) text.prepend(QStringLiteral("http://"));
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    if (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) return std::nullopt;
    if (!parsed.userInfo().isEmpty()) return std::nullopt;
    QUrl base;
    base.setScheme(parsed.scheme());
    base.setHost(parsed.host());
    if (parsed.port() > 0) base.setPort(parsed.port());
    return base;
}

}  // namespace network_rules
