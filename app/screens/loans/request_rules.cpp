/*
 * Turns the peer and hub requests of the loans screen into what its lists show: which requests are
 * recent enough, in what order, with which colour, title, names, cover and actions. Peer requests
 * carry optional fields, so their id and status are read through helpers that supply defaults,
 * while hub requests hold standard strings that are converted on the way out. Both kinds are
 * filtered separately against the same time window, then can be merged into one order of
 * references into the two lists. Nothing here keeps state between calls; only the optimistic
 * status update changes its arguments.
 */
#include "screens/loans/request_rules.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "screens/loans/loans_rules.h"
#include "utils/cover_url_resolver.h"

namespace request_rules {

namespace {

QString stdText(const std::string& s) { return QString::fromStdString(s); }

// The moment of a request's last change; none when absent or not parseable.
std::optional<QDateTime> peerMoment(const PeerRequest& r) {
    // The last update wins over the creation time. An update text that does not parse gives no
    // moment; the creation time is not tried after it.
    const std::optional<QString>& text = r.updatedAt ? r.updatedAt : r.createdAt;
    if (!text) return std::nullopt;
    return loans_rules::parseMoment(*text);
}

// A resolved request is dated by its resolution, an open one by its creation.
std::optional<QDateTime> hubMoment(const HubRequest& r) {
    return loans_rules::parseMoment(r.resolvedAt ? stdText(*r.resolvedAt) : stdText(r.createdAt));
}

// The window's start once per list: local-time arithmetic reads the time zone each time.
qint64 windowStart(const QDateTime& now) { return now.addSecs(-kRecentWindowSeconds).toMSecsSinceEpoch(); }

// A request without a moment counts as inside, so an unreadable date never hides it. A moment
// exactly at the start is already outside.
bool insideWindow(const std::optional<QDateTime>& moment, qint64 start) {
    return !moment || moment->toMSecsSinceEpoch() > start;
}

}  // namespace

QString requestId(const PeerRequest& request) { return request.id.value_or(QString()); }

// A request without a status counts as pending, which also exempts it from the time window below.
QString requestStatus(const PeerRequest& request) { return request.status.value_or(QStringLiteral("pending")); }

QList<PeerRequest> recentPeerRequests(const QList<PeerRequest>& requests, const QDateTime& now) {
    const qint64 start = windowStart(now);
    QList<PeerRequest> out;
    out.reserve(requests.size());
    for (const PeerRequest& r : requests) {
        // Pending requests stay however old they are; the window only drops those in another
        // status.
        if (requestStatus(r) == QLatin1String("pending") || insideWindow(peerMoment(r), start)) out.append(r);
    }
    return out;
}

QList<HubRequest> recentHubRequests(const QList<HubRequest>& requests, const QDateTime& now) {
    const qint64 start = windowStart(now);
    QList<HubRequest> out;
    for (const HubRequest& r : requests) {
        if (r.status == "pending" || insideWindow(hubMoment(r), start)) out.append(r);
    }
    return out;
}

// Newest first across both lists. Each result holds a hub flag and an index into its own list, so
// it is valid only with the very lists passed in, unchanged. With peer moments 100 and 300 and one
// hub moment 300, the order is peer 1, hub 0, peer 0.
QList<MergedRequest> byRecency(const QList<PeerRequest>& peerRequests, const QList<HubRequest>& hubRequests) {
    struct Entry {
        MergedRequest request;
        qint64 moment;
    };
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // A request without a moment is dated 1970, which puts it after those with a later date.
    const auto msOf = [&](const std::optional<QDateTime>& m) { return (m ? *m : epoch).toMSecsSinceEpoch(); };
    QList<Entry> entries;
    for (int i = 0; i < int(peerRequests.size()); ++i) entries.append({{false, i}, msOf(peerMoment(peerRequests[i]))});
    for (int i = 0; i < int(hubRequests.size()); ++i) entries.append({{true, i}, msOf(hubMoment(hubRequests[i]))});
    // Stable: equal moments keep the order of insertion.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.moment > b.moment; });
    QList<MergedRequest> out;
    for (const Entry& e : std::as_const(entries)) out.append(e.request);
    return out;
}

QColor statusColor(const QString& status) {
    if (status == QLatin1String("accepted")) return QColor(0x4C, 0xAF, 0x50);
    if (status == QLatin1String("rejected")) return QColor(0xF4, 0x43, 0x36);
    if (status == QLatin1String("failed")) return QColor(0xFF, 0x57, 0x22);
    // Pending and any status not named above share this orange.
    return QColor(0xFF, 0x98, 0x00);
}

QString statusKey(const QString& status) { return QStringLiteral("status_") + status; }

// The order of the list is the order of the actions. A pending incoming request with a book gives
// ViewBook, Approve, Reject, Delete; an accepted outgoing one without a book gives GiveBack alone.
QList<RequestAction> peerRequestActions(const QString& status, bool incoming, bool hasBookId) {
    QList<RequestAction> out;
    if (hasBookId) out << RequestAction::ViewBook;
    const bool pending = status == QLatin1String("pending");
    if (pending && incoming) out << RequestAction::Approve << RequestAction::Reject;
    if (pending && !incoming) out << RequestAction::Cancel;
    // A request that became a loan ends with the book back, not with a deletion.
    if (status == QLatin1String("accepted")) {
        out << (incoming ? RequestAction::MarkReturned : RequestAction::GiveBack);
        return out;
    }
    out << RequestAction::Delete;
    return out;
}

// Unlike peer requests, an outgoing pending one gets no Cancel, and an accepted one keeps Delete.
QList<RequestAction> hubRequestActions(const QString& status, bool incoming, bool hasLocalBook) {
    QList<RequestAction> out;
    if (hasLocalBook) out << RequestAction::ViewBook;
    if (status == QLatin1String("pending") && incoming) out << RequestAction::Approve << RequestAction::Reject;
    out << RequestAction::Delete;
    return out;
}

// A link needs both a peer id and a non-empty address. Only an absent name is replaced by the
// fallback; an empty one is kept.
std::optional<PeerLink> peerLinkOf(const PeerRequest& request, const QString& unknownName) {
    if (!request.peerId || !request.peerUrl || request.peerUrl->isEmpty()) return std::nullopt;
    return PeerLink{*request.peerId, request.peerName.value_or(unknownName), *request.peerUrl};
}

QString hubTitle(const HubRequest& request) {
    return request.bookTitle.empty() ? stdText(request.isbn) : stdText(request.bookTitle);
}

// The other side is the requester of an incoming request and the lender of an outgoing one; the
// node id stands in for an absent display name.
QString hubOtherName(const HubRequest& request, bool incoming) {
    if (incoming) return request.requesterDisplayName ? stdText(*request.requesterDisplayName) : stdText(request.requesterNodeId);
    return request.lenderDisplayName ? stdText(*request.lenderDisplayName) : stdText(request.lenderNodeId);
}

QString subTabLabel(const QString& label, int count) { return label + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'); }

// Changes the first match in place, searching incoming before outgoing, and returns false when
// neither list holds the id.
bool applyOptimisticStatus(QList<PeerRequest>& incoming, QList<PeerRequest>& outgoing, const QString& id, const QString& status) {
    for (QList<PeerRequest>* list : {&incoming, &outgoing}) {
        for (PeerRequest& r : *list) {
            if (requestId(r) != id) continue;
            r.status = status;
            return true;
        }
    }
    return false;
}

std::optional<QString> requestCover(const std::optional<QString>& coverUrl, const std::optional<QString>& isbn,
                                    const std::optional<QString>& coversDir) {
    std::optional<QString> value = coverUrl && !coverUrl->isEmpty() ? coverUrl : std::nullopt;
    // Web addresses and API paths skip the folder check; anything else is treated as a local file.
    if (value && !value->startsWith(QLatin1String("http")) && !value->startsWith(QLatin1String("/api"))) {
        std::optional<QString> safe;
        if (coversDir && !coversDir->isEmpty()) {
            // Canonical paths have links and ".." resolved, and are empty when the file does not
            // exist, so the comparison below sees real locations.
            const QString folder = QFileInfo(*coversDir).canonicalFilePath();
            // A bare name is one of the folder's own files; any other path must lead into it.
            const QFileInfo file(QDir::isRelativePath(*value) ? QDir(*coversDir).filePath(*value) : *value);
            const QString real = file.canonicalFilePath();
            const QFileInfo target(real);
            // The added slash keeps sibling folders out: with the folder /covers, /covers/a.jpg
            // passes but /covers-old/a.jpg does not.
            if (!folder.isEmpty() && !real.isEmpty() && real.startsWith(folder + QLatin1Char('/')) && target.isFile() &&
                target.size() <= kMaxLocalCoverBytes) {
                safe = real;
            }
        }
        value = safe;
    }
    // A cover that was refused goes on as none, and the resolver still gets the ISBN.
    return CoverUrlResolver::resolveForLocal(value, isbn);
}

std::optional<int> pendingPeerId(const QJsonObject& peer) {
    const QJsonValue v = peer.value(QStringLiteral("id"));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Only whole numbers pass: 7.0 gives 7, while 7.5 gives none.
    if (d != double(int(d))) return std::nullopt;
    return int(d);
}

EphemeralPeerFlash connectedPeerFlash(const QJsonObject& peer, int id) {
    const auto filled = [&](const char* key) {
        const QJsonValue v = peer.value(QLatin1String(key));
        return v.isString() && !v.toString().isEmpty();
    };
    EphemeralPeerFlash flash;
    flash.id = id;
    flash.name = peer.value(QStringLiteral("name")).toString();
    flash.url = peer.value(QStringLiteral("url")).toString();
    const QJsonValue uuid = peer.value(QStringLiteral("library_uuid"));
    if (uuid.isString()) flash.libraryUuid = uuid.toString();
    // Relay credentials count only when both fields are non-empty strings; one alone is not
    // enough.
    flash.hasRelayCredentials = filled("relay_url") && filled("mailbox_id");
    flash.isPending = false;
    return flash;
}

}  // namespace request_rules
