#pragma once

// The sync with one peer: it reads this library, and the core reads it.

#include <QString>
#include <qcoro/qcorotask.h>

class PeerSyncBackend {
public:
    virtual ~PeerSyncBackend() = default;

    // Gives the core's word on it; fails with BackendError.
    virtual QCoro::Task<QString> syncPeer(QString url, bool skipLan) = 0;
    // Whether something answers at `url` within the time; never fails.
    virtual QCoro::Task<bool> checkPeerConnectivity(QString url, int timeoutMs) = 0;
};

// The overrides of an implementation that answers every call itself, written once; its class body names it.
#define PEER_SYNC_BACKEND_OVERRIDES \
    QCoro::Task<QString> syncPeer(QString url, bool skipLan) override; \
    QCoro::Task<bool> checkPeerConnectivity(QString url, int timeoutMs) override;
