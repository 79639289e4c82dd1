#pragma once

// The libraries waiting for this one to accept their connection: how many there are, for the
// navigation, and each one seen for the first time handed to the flash messages. Created once
// at the application root; it takes the place of the neutral pending-peers flash host.

#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <qcoro/qcorotask.h>

#include "providers/flash_hosts.h"

class NetworkBackend;

class PendingPeersProvider final : public QObject, public PendingPeersFlashHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingPeersProvider)

public:
    explicit PendingPeersProvider(NetworkBackend& network, QObject* parent = nullptr);

    int count() const { return _count; }
    const QJsonArray& pendingPeers() const { return _peers; }

    // Reads the pending peers (none when they cannot be read); the count notifies when it
    // changed; then each peer not seen before goes to the new-peer callback.
    QCoro::Task<> refresh();

signals:
    void changed();

private:
    NetworkBackend& _network;
    int _count = 0;
    QJsonArray _peers;
    QSet<int> _seen;
};
