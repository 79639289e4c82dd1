#pragma once

// The borrow requests exchanged through the hub: those received and those sent, the user's
// answers and withdrawals with a busy mark each, and the requests hidden on this device.

#include <cstdint>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "state/hub_directory_parts.h"

class HubRequests final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRequests)

public:
    explicit HubRequests(HubDirectoryParts& parts, QObject* parent = nullptr);

    using HubBorrowRequest = corewire::CoreHubBorrowRequest;
    // The loaded requests in loaded order, without those hidden on this device.
    QList<HubBorrowRequest> incomingHubRequests() const;
    QList<HubBorrowRequest> outgoingHubRequests() const;
    QCoro::Task<> loadIncomingHubRequests();
    QCoro::Task<> loadOutgoingHubRequests();
    // Loads the requests received and sent side by side, then gives their ISBNs (received
    // first, hidden requests left out).
    QCoro::Task<QStringList> borrowRequestIsbns();
    static QString borrowBusyKey(int64_t requestId);
    // `action` "accept" or "reject"; reloads the received list. False on failure, with the
    // action error set.
    QCoro::Task<bool> resolveHubBorrowRequest(int64_t requestId, QString action);
    // Withdraws a request sent; reloads the sent list. False when the hub refused, with the
    // action error set and the request left listed: hiding it on this device is the caller's
    // choice (dismissHubRequest), since the lender would still see it.
    QCoro::Task<bool> cancelHubBorrowRequest(int64_t requestId);
    // Hides the request on this device; the hub keeps it.
    void dismissHubRequest(int64_t requestId);
    // What a relay nudge does: replaces the received list, notifying only when it was read.
    QCoro::Task<> silentRefreshIncomingBorrow();
    // True once the core created the hub borrow request; a failure is logged and thrown again.
    QCoro::Task<bool> createBorrowRequest(QString lenderNodeId, QString isbn, std::optional<QString> bookTitle);
    // The outgoing hub borrow requests as the core has them, not kept here.
    QCoro::Task<std::vector<HubBorrowRequest>> outgoingBorrowRequests();

signals:
    void changed();

private:
    QList<HubBorrowRequest> visible(const QList<HubBorrowRequest>& requests) const;
    // Under the request's busy mark: answers a received request with `action`, or withdraws a
    // sent one without, then reloads that list.
    QCoro::Task<bool> act(int64_t requestId, std::optional<QString> action, QString failure);

    HubDirectoryParts& _parts;
    QList<HubBorrowRequest> _incoming;
    QList<HubBorrowRequest> _outgoing;
    QSet<int64_t> _hidden;
};
