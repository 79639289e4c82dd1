#pragma once

// The rules of the peer catalogue view that need no widget: the age of the shown data, where it
// came from, the typing filter, the view modes, the website row and the peer's cover addresses.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include "models/book.h"
#include "utils/translation_lookup.h"

struct PeerCatalogueState;

namespace peer_catalogue_rules {

enum class PeerViewMode { coverGrid, shelf, list };
PeerViewMode nextMode(PeerViewMode mode);
// What is drawn: the shelf whenever the peers' covers are switched off.
PeerViewMode shownMode(PeerViewMode mode, bool peerCoversOn);
// The view switch's icon for the mode shown.
QString modeIcon(PeerViewMode mode);

// "never_synced", "synced_just_now", "synced_minutes_ago", "synced_hours_ago" or
// "synced_days_ago" (the count put in for "%d" and "{count}"); a text that does not read as a
// time is shown as it is.
QString formatStaleness(const std::optional<QString>& lastSynced, const QDateTime& now, const TranslateFn& translate);

// The source of the shown books. A live peer is "Wi-Fi" when reached on the local network (its
// address there, or a stored address that is a local one) and "Internet" otherwise; only the
// directory's label is translated.
struct SourceLook {
    QString icon;
    QString label;
};
SourceLook sourceOf(const PeerCatalogueState& state, const QString& reachedAt, const TranslateFn& translate);
// An address on this machine or its local network: a private, link-local or loopback address,
// or a ".local" host name.
bool isLocalNetworkAddress(const QString& url);

// The books whose lower-cased title, author or ISBN contains the lower-cased query (all for an
// empty one), ordered by the author's surname, the whole author, then the title.
QList<Book> typingFilter(const QList<Book>& books, const QString& query);
// The last word of the trimmed author, lower-cased; empty without an author.
QString surnameKey(const Book& book);

// A peer's book as its cards show it here: without the peer's own reading status, which the
// cards would show as this reader's.
Book asShownToThisReader(const Book& peerBook);

// The website to open: "https://" put in front of a text without a scheme; none when it does
// not parse or its host has no dot.
std::optional<QUrl> websiteUri(const QString& text);

// Where a peer book's cover is loaded from. Covers the peer serves itself come only through the
// local core's cover proxy (a "/api" path, or a web address on one of the peer's own origins);
// other web addresses (public cover services) load as they are.
std::optional<QString> peerCoverUrl(const Book& book, const QString& effectiveUrl, const QString& storedUrl);

// The directory header's count: the live total once there is one, else the directory's.
int64_t headerBookCount(int64_t totalBooks, int64_t profileBookCount);

}  // namespace peer_catalogue_rules
