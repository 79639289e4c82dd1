#pragma once

// The requests tab's rules that need no widget: the 30-day window of each kind of request, the
// merge of peer and hub requests by recency, the status colours, the rows of the action sheets,
// the names and titles the cards show, the banner of an accepted connection, and which cover
// value of a peer's request may be shown.

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "corewire/records/core_hub.h"
#include "models/peer_request.h"
#include "state/flash_message_provider.h"

namespace request_rules {

using HubRequest = corewire::CoreHubBorrowRequest;

// 30 days before the current local time.
constexpr qint64 kRecentWindowSeconds = 2592000;

// The id, empty when absent.
QString requestId(const PeerRequest& request);
// The status, "pending" when absent.
QString requestStatus(const PeerRequest& request);

// Kept in list order: every pending request, and the others whose `updatedAt` (else
// `createdAt`) is later than the window's start or is absent or does not parse.
QList<PeerRequest> recentPeerRequests(const QList<PeerRequest>& requests, const QDateTime& now);
// The same over `resolvedAt`, else `createdAt`.
QList<HubRequest> recentHubRequests(const QList<HubRequest>& requests, const QDateTime& now);

// One card of a merged list: a peer request or a hub request, by its index in its own list.
struct MergedRequest {
    bool hub = false;
    int index = 0;

    bool operator==(const MergedRequest&) const = default;
};
// Peer requests, then hub requests, each in list order, sorted by their moment, later first;
// equal moments keep that order. A moment that is absent or does not parse is the epoch.
QList<MergedRequest> byRecency(const QList<PeerRequest>& peerRequests, const QList<HubRequest>& hubRequests);

// "accepted" green, "rejected" red, "failed" deep orange, anything else orange.
QColor statusColor(const QString& status);
// "status_" followed by the status.
QString statusKey(const QString& status);

enum class RequestAction { ViewBook, Approve, Reject, Cancel, MarkReturned, GiveBack, Delete };
// The rows of a peer request's sheet, in order.
QList<RequestAction> peerRequestActions(const QString& status, bool incoming, bool hasBookId);
// The rows of a hub request's sheet: no cancel row, "delete" withdraws a pending request.
QList<RequestAction> hubRequestActions(const QString& status, bool incoming, bool hasLocalBook);

// The second line's target: the peer's catalogue when its id and a non-empty address are known.
struct PeerLink {
    QString peerId;
    QString name;
    QString url;
};
std::optional<PeerLink> peerLinkOf(const PeerRequest& request, const QString& unknownName);

// `bookTitle`, else the ISBN.
QString hubTitle(const HubRequest& request);
// The other library: the requester's (incoming) or the lender's (outgoing) display name, else
// its node id.
QString hubOtherName(const HubRequest& request, bool incoming);

// "Received (3)".
QString subTabLabel(const QString& label, int count);

// Gives the first request with that id, incoming first, the status; false when none has it.
bool applyOptimisticStatus(QList<PeerRequest>& incoming, QList<PeerRequest>& outgoing, const QString& id, const QString& status);

// The largest cover file of the own covers folder that a request card reads.
constexpr qint64 kMaxLocalCoverBytes = 8 * 1024 * 1024;
// The cover a peer request card shows: a web or "/api" value as it is; a file only when it is
// a regular file inside `coversDir` (links followed) and at most the size cap; else the public
// cover by ISBN; else none. A peer's value never makes this library read any other file.
std::optional<QString> requestCover(const std::optional<QString>& coverUrl, const std::optional<QString>& isbn,
                                    const std::optional<QString>& coversDir);

// The whole-number "id" of a pending peer, none when it is anything else.
std::optional<int> pendingPeerId(const QJsonObject& peer);
// The banner of a peer whose connection was just accepted.
EphemeralPeerFlash connectedPeerFlash(const QJsonObject& peer, int id);

}  // namespace request_rules
