#pragma once

// The libraries waiting for this one to accept their connection: how many there are, for the
// navigation's badge and the network banners, polled every 30 seconds and at each relay nudge.
// It also hands each library that newly shows in the peer list, once, to the new-peer callback
// (the flash messages); the first look after the callback is set only learns the list. Created
// once at the application root; it takes the place of the neutral pending-peers flash host.

#include <chrono>
#include <memory>

#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "state/flash_hosts.h"

class LendingBackend;
class PeersBackend;
class RelayNudgeSubscription;

class PendingPeersProvider final : public QObject, public PendingPeersFlashHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingPeersProvider)

public:
    static constexpr std::chrono::milliseconds kPollInterval{30'000};

    // Refreshes at once, then every `pollInterval` and at each nudge of `nudges` (none: polls only).
    explicit PendingPeersProvider(PeersBackend& peers, LendingBackend* nudges = nullptr,
                                  std::chrono::milliseconds pollInterval = kPollInterval, QObject* parent = nullptr);
    ~PendingPeersProvider() override;

    // The pending requests of the last read that succeeded.
    int count() const { return _count; }
    const QJsonArray& pendingPeers() const { return _peers; }

    // Never fails. A failed read keeps the count (and the peers known for the new-peer
    // callback), so the next good read neither drops the badge nor announces old peers again.
    QCoro::Task<> refresh();
    // Stops the poll and the nudges.
    void dispose();
    bool subscribedToNudges() const { return _nudges != nullptr; }

signals:
    void changed();

private:
    QCoro::Task<> detectNewPeers();
    void subscribeToNudges(LendingBackend& nudges);

    PeersBackend& _peerRecords;
    int _count = 0;
    QJsonArray _peers;
    QTimer _timer;
    std::unique_ptr<RelayNudgeSubscription> _nudges;
    QSet<int> _knownPeerIds;
    bool _seeded = false;
    bool _disposed = false;
};
