#pragma once

// The network screen's rules as pure functions: which tab a route opens, which empty state the
// Discover tab shows, how the peer page shows a node id, a website and a relation's colour, and
// what a search-peer card offers.

#include <optional>

#include <QColor>
#include <QString>
#include <QUrl>

class LibraryRelation;

namespace network_rules {

// The tab index for an asked one: 0 (My network) or 1 (Discover), clamped.
int clampedTab(int initialTab);

// ---- Discover

enum class DiscoverEmpty { NoResults, NoResultsInLocation, Empty };

struct DiscoverFilters {
    bool search = false;
    bool location = false;
};

DiscoverEmpty discoverEmptyCase(DiscoverFilters filters);
QString discoverEmptyKey(DiscoverEmpty empty);
QString discoverEmptyIcon(DiscoverEmpty empty);
// The "share your city" button under an empty location-filtered list.
bool offersShareCity(DiscoverFilters filters, bool shareCity);

// ---- Peer page

// A node id longer than 16 characters as its first 8, "..." and its last 8; else whole.
QString shortNodeId(const QString& nodeId);
// The website as a link: "https://" put in front of a text without a scheme; none for a text that
// does not parse or whose host has no dot.
std::optional<QUrl> websiteUrl(const QString& website);
// Teal for a connected and followed library, blue for connected only, deep purple for followed only.
QColor relationColor(const LibraryRelation& relation);
// A phone that a text-message link can reach: at least 5 digits.
bool phoneIsTappable(const QString& phone);

// ---- Search peer

enum class PeerSearchAction { Browse, Sent, Add };
PeerSearchAction peerSearchAction(const QString& status);
// Both relay values present and not empty.
bool hasRelayCredentials(const std::optional<QString>& relayUrl, const std::optional<QString>& mailboxId);

// ---- Adding a connection by address

// A typed address as the base URL of a library: "http://" put in front of a text without a scheme,
// http or https only, a host required, the path, query and fragment dropped; none otherwise.
std::optional<QUrl> peerAddressUrl(const QString& typed);

}  // namespace network_rules
