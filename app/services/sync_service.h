#pragma once

// Asks every known peer library to sync with this one, all at once, with a back-off per peer
// so that a peer that keeps failing is left alone for a while. A peer seen on the LAN is asked
// even during its back-off. Every dependency is a function, so tests give a fake clock.

#include <functional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/peer.h"

class PeerSyncBackend;
class PeersBackend;

class SyncService final {
public:
    enum class ConnectionKind { Wifi, Ethernet, Mobile, Other };
    struct PeerBackoff {
        int attempts = 1;
        QDateTime until;
    };
    struct Dependencies {
        std::function<QCoro::Task<QList<Peer>>()> getPeers;
        // Fails (throws) when the sync did not happen.
        std::function<QCoro::Task<QString>(QString url, bool skipLan)> syncPeer;
        std::function<bool()> lanSyncAllowed;
        // Fails (throws) when the platform cannot tell.
        std::function<QCoro::Task<QList<ConnectionKind>>()> connectivityCheck;
        std::function<bool(const QString& url)> isPeerLive;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        // False where a server reaches the peers and keeps up with them on its own.
        bool syncsUnasked = true;
    };

    explicit SyncService(Dependencies deps);
    // The application's: the peer list and each sync through `network` (which must outlive
    // it), which also tells whether to sync unasked; the machine's connections, and the given
    // LAN switch and LAN sighting.
    SyncService(PeersBackend& peers, PeerSyncBackend& sync, std::function<bool()> lanSyncAllowed,
                std::function<bool(const QString& url)> isPeerLive);

    // The kinds of the machine's interfaces that are up, loopback left out.
    static QCoro::Task<QList<ConnectionKind>> currentConnections();

    // Never fails.
    QCoro::Task<> syncAllPeers();
    // The syncs nobody asked for (a screen opening, a book saved): syncAllPeers, or nothing
    // where a server keeps up with the peers itself. Never fails.
    QCoro::Task<> syncAllPeersUnasked();
    void resetAllBackoff();

    const QHash<QString, PeerBackoff>& backoff() const { return _backoff; }
    // The wait after a failure, by the number of failures before it: 30, 120, 600, then 1800 s.
    static int delaySeconds(int attemptsBefore);

private:
    QCoro::Task<> syncOne(QString url, QString name, bool skipLan, QDateTime now);

    Dependencies _deps;
    QHash<QString, PeerBackoff> _backoff;
};
