/*
 * Reduces borrow requests to peer address, ISBN and status, then uses them to decide what a
 * provider row may offer. load fetches the sent and received lists and builds a snapshot, or gives
 * nothing if either fails; parse makes the same entries from raw JSON. The ISBN queries differ
 * only in direction and status. The rules in borrow_provider_rules combine those queries with the
 * row's own context to allow a request or name its state, and turn a failed request into a message
 * key.
 */
#include "services/borrow_request_snapshot.h"

#include <stdexcept>

#include <QJsonArray>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "backends/peer_requests_backend.h"

namespace {

QString snapshotText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    // Seventeen significant digits keep an ISBN sent as a number free of an exponent:
    // 9780306406157 becomes "9780306406157".
    case QJsonValue::Double: return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, missing, list and object values become empty text, which the callers treat as absent.
    default: return QString();
    }
}

}  // namespace

QList<BorrowRequestEntry> BorrowRequestSnapshot::parse(const std::optional<QJsonValue>& body) {
    QList<BorrowRequestEntry> out;
    // No body means no requests, unlike a body of the wrong type, which throws.
    if (!body || body->isNull() || body->isUndefined()) return out;
    if (!body->isArray()) throw std::runtime_error("a request list is not a list");
    for (const QJsonValue element : body->toArray()) {
        // One malformed element fails the whole list, so a partial list is never taken for a full
        // one.
        if (!element.isObject()) throw std::runtime_error("a request is not an object");
        const QJsonObject o = element.toObject();
        BorrowRequestEntry entry{snapshotText(o.value(QStringLiteral("peer_url"))),
                                 snapshotText(o.value(QStringLiteral("book_isbn"))),
                                 snapshotText(o.value(QStringLiteral("status")))};
        // Without an ISBN an entry could not be matched to a book. A missing peer address or
        // status does not drop it.
        if (!entry.bookIsbn.isEmpty()) out.append(std::move(entry));
    }
    return out;
}

QList<BorrowRequestEntry> BorrowRequestSnapshot::entriesOf(const QList<PeerRequest>& requests) {
    QList<BorrowRequestEntry> out;
    for (const PeerRequest& r : requests) {
        BorrowRequestEntry entry{r.peerUrl.value_or(QString()), r.bookIsbn.value_or(QString()), r.status.value_or(QString())};
        if (!entry.bookIsbn.isEmpty()) out.append(std::move(entry));
    }
    return out;
}

QCoro::Task<std::optional<BorrowRequestSnapshot>> BorrowRequestSnapshot::load(PeerRequestsBackend& requests) {
    try {
        QCoro::Task<QList<PeerRequest>> outgoing = requests.getOutgoingRequests();
        // QCoro tasks start when called, so the second request is under way before the first is
        // awaited.
        QCoro::Task<QList<PeerRequest>> incoming = requests.getIncomingRequests();
        const QList<PeerRequest> sent = co_await std::move(outgoing);
        const QList<PeerRequest> received = co_await std::move(incoming);
        co_return BorrowRequestSnapshot(entriesOf(sent), entriesOf(received));
    } catch (...) {
        // Nothing means the state is unknown, which a caller can tell apart from a snapshot with
        // empty lists.
        co_return std::nullopt;
    }
}

// Without a peerUrl the entries of all peers count. With one the text must match exactly, so a
// trailing slash makes a different peer. Several requests for one book fold into one ISBN.
QSet<QString> BorrowRequestSnapshot::_isbns(const QList<BorrowRequestEntry>& list, const QString& status,
                                            const std::optional<QString>& peerUrl) {
    QSet<QString> out;
    for (const BorrowRequestEntry& e : list) {
        if (e.status == status && (!peerUrl || e.peerUrl == *peerUrl)) out.insert(e.bookIsbn);
    }
    return out;
}

QSet<QString> BorrowRequestSnapshot::pendingIsbns(const std::optional<QString>& peerUrl) const {
    return _isbns(_outgoing, QStringLiteral("pending"), peerUrl);
}

QSet<QString> BorrowRequestSnapshot::activeBorrowIsbns(const std::optional<QString>& peerUrl) const {
    return _isbns(_outgoing, QStringLiteral("accepted"), peerUrl);
}

// Shares the "accepted" status with activeBorrowIsbns; the incoming list is what makes it a loan
// to the peer.
QSet<QString> BorrowRequestSnapshot::lendingIsbns(const std::optional<QString>& peerUrl) const {
    return _isbns(_incoming, QStringLiteral("accepted"), peerUrl);
}

namespace borrow_provider_rules {

// The first identifier present wins: peer address, then hub node id, then name. Keys put in
// requestedKeys must be built the same way, or isPending will not find them.
QString requestKey(const WishlistProvider& p) {
    if (p.peerUrl) return *p.peerUrl;
    if (p.hubNodeId) return *p.hubNodeId;
    return p.name;
}

bool isPending(const WishlistProvider& p, const RowContext& c) {
    if (c.requestedKeys.contains(requestKey(p))) return true;
    // A provider without an address must be settled here. Passed on, its absent peerUrl would act
    // as no filter, and a pending request to any other peer would mark this row.
    if (!p.peerUrl) return p.hubNodeId && c.hubPendingNodeIds.contains(*p.hubNodeId);
    return c.snapshot.pendingIsbns(p.peerUrl).contains(c.isbn);
}

namespace {

bool borrowedFrom(const WishlistProvider& p, const RowContext& c) {
    // The peerUrl test comes first for the same reason: an absent address would match books
    // borrowed from anyone.
    return p.peerUrl && c.snapshot.activeBorrowIsbns(p.peerUrl).contains(c.isbn);
}

bool lentTo(const WishlistProvider& p, const RowContext& c) {
    return p.peerUrl && c.snapshot.lendingIsbns(p.peerUrl).contains(c.isbn);
}

}  // namespace

bool canRequest(const WishlistProvider& p, const RowContext& c) {
    if (isPending(p, c) || borrowedFrom(p, c) || lentTo(p, c)) return false;
    // Only a known count of 0 blocks the request; an unknown count leaves it allowed.
    return !(p.availableCopies && *p.availableCopies == 0);
}

// Meant for rows that canRequest refused, and tests in the same order. A row with free copies and
// no request would also get "borrow_unavailable", so ask canRequest first.
QString stateLabel(const WishlistProvider& p, const RowContext& c) {
    if (isPending(p, c)) return QStringLiteral("borrow_pending");
    if (borrowedFrom(p, c)) return QStringLiteral("borrow_active");
    if (lentTo(p, c)) return QStringLiteral("borrow_on_loan");
    return QStringLiteral("borrow_unavailable");
}

std::optional<QString> urlRequestFailure(const PeerBorrowReply& reply) {
    // Tested first, so it decides when both flags are set.
    if (reply.alreadyRequested) return QStringLiteral("borrow_on_loan");
    if (reply.rejected) return QStringLiteral("borrow_request_rejected_no_copy");
    return std::nullopt;
}

// Rethrows the error to sort it by type, so it must hold an exception. The specific handlers stand
// before std::exception, which would otherwise catch types derived from it.
QString raisedFailure(std::exception_ptr error) {
    const QString network = QStringLiteral("borrow_request_failed_network");
    const QString server = QStringLiteral("borrow_request_failed_server");
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        // The local server answers 502 when the peer itself could not be reached.
        if (e.status() == 0) return network;
        // Both conditions are needed: 502 with "unreachable" in the text is a network failure,
        // while 502 with other text, or 500, is a server failure.
        return e.status() == 502 && QString::fromUtf8(e.what()).contains(QLatin1String("unreachable")) ? network : server;
    } catch (const HttpError& e) {
        // Any kind other than BadResponse counts as a network failure, without a look at the
        // response.
        if (e.kind() != HttpErrorKind::BadResponse) return network;
        // The local server answers 502 when the peer itself could not be reached.
        const std::optional<HttpResponse>& r = e.response();
        // A missing body, one that is not an object, or an "error" that is not text gives an empty
        // string, and so the server message.
        const QString said = r && r->body && r->body->isObject()
                                 ? r->body->toObject().value(QStringLiteral("error")).toString()
                                 : QString();
        return r && r->statusCode == 502 && said.contains(QLatin1String("unreachable")) ? network : server;
    } catch (const std::exception& e) {
        // The hub's own answers carry their status; anything else did not get through.
        return QString::fromUtf8(e.what()).contains(QLatin1String("Hub error")) ? server : network;
    } catch (...) {
        return server;
    }
}

}  // namespace borrow_provider_rules
