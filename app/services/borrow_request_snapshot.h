#pragma once

// The borrow requests of this library reduced to what marks a book as pending, borrowed or lent
// with one peer, and the rules that turn them into the state of each library offering a book.

#include <exception>
#include <optional>

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/peer_request.h"

class PeerRequestsBackend;
struct HttpResponse;
struct PeerBorrowReply;
struct WishlistProvider;

struct BorrowRequestEntry {
    QString peerUrl;
    QString bookIsbn;
    QString status;  // "pending", "accepted", "rejected", "failed"

    bool operator==(const BorrowRequestEntry&) const = default;
};

class BorrowRequestSnapshot final {
public:
    BorrowRequestSnapshot() = default;
    BorrowRequestSnapshot(QList<BorrowRequestEntry> outgoing, QList<BorrowRequestEntry> incoming)
        : _outgoing(std::move(outgoing)), _incoming(std::move(incoming)) {}

    // Both request lists of the local server, asked at once; nothing when either fails.
    static QCoro::Task<std::optional<BorrowRequestSnapshot>> load(PeerRequestsBackend& requests);
    // A request list's body: nothing reads as empty; throws for anything but a list of objects.
    // Entries without an ISBN are dropped.
    static QList<BorrowRequestEntry> parse(const std::optional<QJsonValue>& body);
    // The same over the backend's rows.
    static QList<BorrowRequestEntry> entriesOf(const QList<PeerRequest>& requests);

    const QList<BorrowRequestEntry>& outgoing() const { return _outgoing; }
    const QList<BorrowRequestEntry>& incoming() const { return _incoming; }

    // Absent peer: every peer. URLs are compared as written.
    QSet<QString> pendingIsbns(const std::optional<QString>& peerUrl) const;
    QSet<QString> activeBorrowIsbns(const std::optional<QString>& peerUrl) const;
    QSet<QString> lendingIsbns(const std::optional<QString>& peerUrl) const;

private:
    static QSet<QString> _isbns(const QList<BorrowRequestEntry>& list, const QString& status,
                                const std::optional<QString>& peerUrl);

    QList<BorrowRequestEntry> _outgoing;
    QList<BorrowRequestEntry> _incoming;
};

namespace borrow_provider_rules {

// What a provider's row knows besides the provider: the book, the snapshot, the directory
// libraries with a pending request for the book, and the keys asked from this row's list.
struct RowContext {
    QString isbn;
    BorrowRequestSnapshot snapshot;
    QSet<QString> hubPendingNodeIds;
    QSet<QString> requestedKeys;
};

// The peer URL, else the hub node id, else the library name.
QString requestKey(const WishlistProvider& provider);
bool isPending(const WishlistProvider& provider, const RowContext& context);
bool canRequest(const WishlistProvider& provider, const RowContext& context);
// The translation key shown in place of the borrow button.
QString stateLabel(const WishlistProvider& provider, const RowContext& context);

// The failure key of a local server's answer to a request by URL; nothing for a success.
std::optional<QString> urlRequestFailure(const PeerBorrowReply& reply);
// The failure key of an error raised while asking: the local server or the peer unreachable
// ("borrow_request_failed_network"), or an answer the server refused
// ("borrow_request_failed_server").
QString raisedFailure(std::exception_ptr error);

}  // namespace borrow_provider_rules
