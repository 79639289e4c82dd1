#pragma once

// The data of the My network tab: it loads the address-book contacts, the core's peers, the
// directory registration and follows and the libraries seen on the local network, and merges
// them into four lists (relations, borrowers, local libraries not connected yet, known library
// contacts not paired). The tab's view creates one when it is shown, calls start(), reads the
// lists and listens to changed(); stop() (or destruction) when the view ends. While started:
// every 3 seconds the local network is matched against the relations (names they announce,
// stored addresses a local announcement upgrades once the library proves who it is), every 30
// seconds all peers are synced and the lists reload, and each load ends with a reachability
// probe of every relation. The last lists stay in process-wide caches, so a tab opened again
// shows them at once.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "models/avatar_config.h"
#include "models/contact.h"
#include "models/discovered_peer.h"
#include "models/hub_follow.h"
#include "models/library_relation.h"
#include "models/network_member.h"

class PeerSyncBackend;
class PeersBackend;

// What the tab needs of the directory (HubDirectoryProvider). Failures are thrown; the load
// logs each and goes on.
class NetworkDirectory {
public:
    virtual ~NetworkDirectory() = default;
    // Reads the registration.
    virtual QCoro::Task<> loadConfig() = 0;
    virtual bool registered() const = 0;
    // Registers the library silently.
    virtual QCoro::Task<> ensureRegistered() = 0;
    // Started and not awaited once registered.
    virtual QCoro::Task<> ensureKeysPublished(QString libraryName) = 0;
    virtual QCoro::Task<> syncCatalogIfDirty() = 0;
    // Refreshes following().
    virtual QCoro::Task<> loadFollowing() = 0;
    virtual QList<HubFollow> following() const = 0;
    virtual QCoro::Task<> loadPendingRequests() = 0;
    virtual std::optional<AvatarConfig> avatarConfigFor(const QString& nodeId) const = 0;
    virtual std::optional<QString> displayNameFor(const QString& nodeId) const = 0;
    virtual std::optional<QString> customFollowName(const QString& nodeId) const = 0;
    // Drops the cached hub names, avatars and not-found marks.
    virtual void invalidateNameCache() = 0;
};

class MyNetworkData final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyNetworkData)

public:
    struct Dependencies {
        PeersBackend* peers = nullptr;
        PeerSyncBackend* peerSync = nullptr;
        // The library id the contacts are read with.
        std::function<QCoro::Task<std::optional<int>>()> libraryId;
        std::function<QCoro::Task<QList<Contact>>(std::optional<int> libraryId)> contacts;
        // None: no directory (nothing registered, no follows).
        NetworkDirectory* directory = nullptr;
        // The libraries on the local network seen in the last 90 seconds.
        std::function<QList<DiscoveredPeer>()> discoveredPeers;
        std::function<QCoro::Task<>()> syncAllPeers;
        std::function<void()> resetAllBackoff;
        std::function<QString()> libraryName;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        std::chrono::milliseconds localRefreshInterval{3000};
        std::chrono::milliseconds syncInterval{30000};
        // Reachability of a relation, and of an address that would replace a stored one.
        int probeTimeoutMs = 3000;
        int upgradeProbeTimeoutMs = 2000;
    };

    explicit MyNetworkData(Dependencies deps, QObject* parent = nullptr);
    ~MyNetworkData() override;

    // The view started: the caches (when any of relations, borrowers and local peers holds
    // something), a load (showing the loading state when nothing was restored), the timers.
    void start();
    // The view ended: timers stopped; a load or probe still running changes nothing.
    void stop();
    bool active() const { return _active; }

    const QList<NetworkMember>& borrowers() const { return _borrowers; }
    const QList<LibraryRelation>& relations() const { return _relations; }
    const QList<DiscoveredPeer>& localPeers() const { return _localPeers; }
    const QList<Contact>& knownLibraries() const { return _knownLibraries; }
    bool isLoading() const { return _isLoading; }
    // The last load could not read the peers: the lists hold what an earlier load found, and an
    // empty list says nothing about the network.
    bool peersFailed() const { return _peersFailed; }
    const std::optional<QDateTime>& lastRefresh() const { return _lastRefresh; }
    // Reachability by relation node id: absent while unknown.
    const QHash<QString, bool>& onlineByNode() const { return _onlineByNode; }
    const QSet<int>& urlUpdatesInFlight() const { return _urlUpdatesInFlight; }

    // Loads and merges every source; the last load to finish wins.
    QCoro::Task<> loadAll(bool showLoading = false);
    // The pull-to-refresh: a load, then a sync of all peers after a back-off reset, then a
    // load again; `syncDone` runs when that sync ended (the tab's "sync completed" snack bar).
    QCoro::Task<> pullToRefresh(std::function<void()> syncDone = {});
    // The 30-second job.
    QCoro::Task<> syncAndReload();
    // The 3-second job.
    void refreshLocalPeers();
    // The directory changed: followed relations take their wanted names.
    void onDirectoryChanged();

    // The process-wide caches (relations, borrowers, local peers, known libraries), emptied.
    static void clearCachesForTesting();

signals:
    // Any list, the loading state or a reachability changed.
    void changed();

private:
    QCoro::Task<> checkPeersConnectivity(QList<LibraryRelation> relations);
    QCoro::Task<> probe(QString nodeId, QString url);
    QCoro::Task<> upgradeUrl(int peerId, QString relationName, QString newUrl, QString reason,
                             std::optional<QString> announcedLibraryId, std::optional<QString> libraryUuid,
                             std::optional<QString> ed25519Key);
    QList<DiscoveredPeer> discovered() const;

    Dependencies _deps;
    bool _active = false;
    QList<NetworkMember> _borrowers;
    QList<LibraryRelation> _relations;
    QList<DiscoveredPeer> _localPeers;
    QList<Contact> _knownLibraries;
    bool _isLoading = true;
    bool _peersFailed = false;
    std::optional<QDateTime> _lastRefresh;
    QTimer _localRefreshTimer;
    QTimer _syncTimer;
    QSet<QString> _peerLibraryUuids;
    QSet<QString> _peerHosts;
    // The Ed25519 key each peer of the last load was recorded with, by peer id.
    QHash<int, QString> _peerKeys;
    QSet<int> _urlUpdatesInFlight;
    QHash<QString, bool> _onlineByNode;
    // Bumped by stop(), so work started before it drops its answer.
    int _session = 0;
};
