#pragma once

// The notifications screen's rules, free of widgets: what a row says, its icon and colour,
// how old it reads, and where tapping it leads.

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "corewire/records/core_notification.h"
#include "models/peer.h"
#include "utils/translation_lookup.h"

struct ThemeData;

namespace notification_rules {

// The translated text with its placeholders filled; reminders keep the core's own words.
QString displayText(const corewire::CoreNotification& n, const TranslateFn& translate);
// The material icon of an event type ("notifications" for any other).
QString eventIcon(const QString& eventType);
// The theme colour of a category (the outline colour for any other).
QColor categoryColor(const QString& category, const ThemeData& theme);
// "time_just_now" (translated), "5 min", "3h", "6j", else "day/month"; empty when unparseable.
QString relativeTime(const QString& createdAt, const QDateTime& now, const TranslateFn& translate);
// The route pushed on a tap; none for wishlist matches (their own road) and unknown events.
std::optional<QString> tapRoute(const QString& eventType);
// A wishlist match found in a peer's catalogue: the peer's local id, read from `sourceRef`.
std::optional<int> wishlistPeerId(const corewire::CoreNotification& n);
// The peer among `peers` with that id, as the extra of its catalogue
// page, searched for the notification's book; none when the peer is not known.
std::optional<QVariantMap> peerCatalogueExtra(const QList<Peer>& peers, int peerId, const QString& bookTitle);
inline constexpr const char* kWantedBooksRoute = "/books?status=wanting";

}  // namespace notification_rules
