#pragma once

// The borrow requests exchanged with peers, as the core keeps them. Failures are BackendError.

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/peer_request.h"

class PeerRequestsBackend {
public:
    virtual ~PeerRequestsBackend() = default;

    // Every map row of the core's list, newest first.
    virtual QCoro::Task<QList<PeerRequest>> getIncomingRequests() = 0;
    virtual QCoro::Task<QList<PeerRequest>> getOutgoingRequests() = 0;
    // Asks the peers after the requests sent.
    virtual QCoro::Task<> syncOutgoingRequests() = 0;
    virtual QCoro::Task<> updateRequestStatus(QString id, QString status) = 0;
    virtual QCoro::Task<> deleteRequest(QString requestId) = 0;
    virtual QCoro::Task<> deleteOutgoingRequest(QString requestId) = 0;
};

// The overrides of an implementation that answers every call itself, written once; its class body names it.
#define PEER_REQUESTS_BACKEND_OVERRIDES \
    QCoro::Task<QList<PeerRequest>> getIncomingRequests() override; \
    QCoro::Task<QList<PeerRequest>> getOutgoingRequests() override; \
    QCoro::Task<> syncOutgoingRequests() override; \
    QCoro::Task<> updateRequestStatus(QString id, QString status) override; \
    QCoro::Task<> deleteRequest(QString requestId) override; \
    QCoro::Task<> deleteOutgoingRequest(QString requestId) override;
