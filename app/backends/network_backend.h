#pragma once

// Other libraries, typed: the peers and the connection to them, the borrow-request lists they
// exchange, the sync with them, this library's relay mailbox, and the directory hub (their
// catalogues are PeerCatalogueBackend's). See CatalogueBackend for the pattern. Failures are
// BackendError unless a call says it never fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/peer.h"

// What an invitation or a peer tells of a library, each field optional.
struct PeerIdentity {
    std::optional<QString> libraryUuid, ed25519PublicKey, x25519PublicKey, relayUrl, mailboxId, relayWriteToken;
    // The secret of the peer's invitation: shown to that peer only, never recorded here.
    std::optional<QString> inviteSecret;
};

// A connection made: how the other side answered, and the peer as recorded here.
struct PeerConnection {
    // "accepted", or "pending" while the other library validates connections.
    std::optional<QString> status;
    std::optional<int> peerId;
    // Set when the peer was saved but the connection request did not reach its relay mailbox:
    // "peer_relay_mailbox_expired", or why it was not delivered.
    std::optional<QString> undelivered;
};

// This library's relay mailbox. Its write token never leaves the core through here.
struct RelayConfig {
    QString relayUrl;
    QString mailboxId;
    // Whether the relay created the mailbox; a relay that was not reached is tried again at the
    // next poll, and until then the mailbox is nothing to publish.
    bool registered = true;

    bool operator==(const RelayConfig&) const = default;
};

// What the core reports when a library's profile changed: a peer's (id above 0) or this
// library's own (0 or less), and the names of the parts that changed ("avatar", "name", …).
struct ProfileChange {
    int peerId = 0;
    QStringList changed;
};

// Delivery of profile changes lasts as long as this handle.
class ProfileChangeSubscription {
public:
    virtual ~ProfileChangeSubscription() = default;
};

class NetworkBackend {
public:
    virtual ~NetworkBackend() = default;

    // Whether this side reaches the peers itself (the core in this process) and so keeps up
    // with them: polls its relay mailbox, pulls their avatars, clears its stale copies of their
    // catalogues and syncs with them unasked. Behind a server, the server reaches them and
    // does that on its own.
    virtual bool reachesPeersItself() const = 0;

    // ---- Peers.
    // Native mode shakes hands with the library at `url` over the local network, falling back
    // to its relay mailbox, and records it; HTTP mode asks the directory hub.
    virtual QCoro::Task<PeerConnection> connectPeer(QString name, QString url, PeerIdentity identity) = 0;
    virtual QCoro::Task<QList<Peer>> getPeers() = 0;
    // The connection requests waiting for an answer; none when they cannot be read.
    virtual QCoro::Task<QList<Peer>> getPendingPeers() = 0;
    // The same, failing (BackendError or the transport's error) when they cannot be read, so a
    // caller can keep what it showed.
    virtual QCoro::Task<QList<Peer>> readPendingPeers() = 0;
    virtual QCoro::Task<> updatePeerStatus(int peerId, QString status) = 0;
    virtual QCoro::Task<> deletePeer(int peerId) = 0;
    virtual QCoro::Task<> updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) = 0;
    virtual QCoro::Task<> updatePeerDisplayName(int peerId, QString displayName) = 0;
    // The number of pending peers approved (0 when the source does not say).
    virtual QCoro::Task<int> autoApproveAllPeers() = 0;
    // The directory's libraries matching `query`; none in native mode.
    virtual QCoro::Task<QList<Peer>> searchPeers(QString query) = 0;
    // The UUID the library at `peerUrl` gives; nothing for a relay-only URL or any failure.
    virtual QCoro::Task<std::optional<QString>> fetchPeerLibraryUuid(QString peerUrl) = 0;
    // What the library at `peerUrl` says it is (its "/api/config": library UUID and public
    // keys); nothing for a relay-only URL or any failure.
    virtual QCoro::Task<std::optional<PeerIdentity>> fetchPeerIdentity(QString peerUrl) = 0;
    // Stores the UUID a peer now gives; whether it changed.
    virtual QCoro::Task<bool> updatePeerLibraryUuid(int peerId, QString libraryUuid) = 0;

    // ---- Borrow requests exchanged with peers: rows as the loans screen reads them.
    virtual QCoro::Task<QJsonArray> getIncomingRequests() = 0;
    virtual QCoro::Task<QJsonArray> getOutgoingRequests() = 0;
    virtual QCoro::Task<> syncOutgoingRequests() = 0;
    virtual QCoro::Task<> updateRequestStatus(QString id, QString status) = 0;
    virtual QCoro::Task<> deleteRequest(QString requestId) = 0;
    virtual QCoro::Task<> deleteOutgoingRequest(QString requestId) = 0;

    // ---- Sync with one peer: it reads this library, and the core reads it.
    // Gives the core's word on it.
    virtual QCoro::Task<QString> syncPeer(QString url, bool skipLan) = 0;
    // Whether something answers at `url` within the time; never fails.
    virtual QCoro::Task<bool> checkPeerConnectivity(QString url, int timeoutMs) = 0;

    // ---- Profiles of peers: the core's own event stream, native mode only.
    // `onChange` runs on the UI thread for each change, `onError` when the stream reports one.
    // Throws BackendError (Unsupported) where the mode has no event stream.
    virtual std::unique_ptr<ProfileChangeSubscription> subscribeProfileChanges(std::function<void(ProfileChange)> onChange,
                                                                             std::function<void(QString)> onError) = 0;
    // The core fetches the peer's avatar: true when the stored one changed. Unsupported in HTTP mode.
    virtual QCoro::Task<bool> tryPeerAvatarPull(int peerId) = 0;

    // ---- The relay.
    virtual QCoro::Task<RelayConfig> setupRelay(QString relayUrl) = 0;
    virtual QCoro::Task<> disconnectRelay() = 0;
    // None while no relay is set up.
    virtual QCoro::Task<std::optional<RelayConfig>> getRelayConfig() = 0;
    virtual QCoro::Task<> pollRelayNow() = 0;
    // Never fails.
    virtual QCoro::Task<> logRelayStatus() = 0;

    // ---- The directory hub, reached through the core in this process only: elsewhere the
    // reads answer their "nothing" and the changes fail with BackendError (Unsupported).
    // Register, recover and follow fail with the core's text; purge, import and unfollow
    // answer whether the call succeeded; the catalogue push answers -1 on failure; the other
    // reads answer nothing on failure (each failure logged). A placeholder node id ("peer_…")
    // is never sent.
    virtual bool hubDirectoryAvailable() const = 0;
    virtual QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryGetConfig() = 0;
    // The same read, telling a failure (thrown as BackendError) from the absence of a registration.
    virtual QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryReadConfig() = 0;
    // What the directory listing needs of this library: the number of books (0 on failure) and
    // the public X25519 key (none when the core has none or fails).
    virtual QCoro::Task<int64_t> hubDirectoryBookCount() = 0;
    virtual QCoro::Task<std::optional<QString>> localX25519PublicKey() = 0;
    virtual QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRegister(corewire::CoreRegisterParams params) = 0;
    virtual QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRecover(QString nodeId, QString recoveryCode) = 0;
    virtual QCoro::Task<bool> hubDirectoryPurgeConfig() = 0;
    // False when the hub did not accept the credential; `failure` gets the core's text.
    virtual QCoro::Task<bool> hubDirectoryImportWriteToken(QString nodeId, QString writeToken, QString* failure) = 0;
    virtual QCoro::Task<bool> hubDirectoryUnfollow(QString nodeId) = 0;
    virtual QCoro::Task<std::optional<QString>> hubDirectoryGetRecoveryCode() = 0;
    virtual QCoro::Task<std::optional<QString>> hubDirectoryExportWriteToken() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryList(std::optional<int64_t> cityId, int limit,
                                                                                int offset, std::optional<QString> search,
                                                                                std::optional<QString> country) = 0;
    virtual QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryGetProfile(QString nodeId) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreCatalogEntry>> hubDirectoryGetCatalog(QString nodeId) = 0;
    virtual QCoro::Task<std::optional<corewire::CoreHubCatalogResult>> hubDirectoryGetCatalogDetailed(QString nodeId) = 0;
    virtual QCoro::Task<int> hubDirectorySyncCatalog() = 0;
    virtual QCoro::Task<corewire::CoreHubFollow> hubDirectoryFollow(QString nodeId) = 0;
    virtual QCoro::Task<std::optional<corewire::CoreHubFollow>> hubDirectoryResolveFollow(int followId, QString action,
                                                                                          std::optional<QString> encryptedContact) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryPendingRequests() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowing() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowers() = 0;
    // Sends each follow its sealed card ("" withdraws it): the number of follows updated.
    virtual QCoro::Task<int> hubDirectorySyncContacts(QList<int> followIds, QStringList encryptedContacts) = 0;
    virtual QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryCreateBorrowRequest(QString lenderNodeId, QString isbn,
                                                                                       QString bookTitle) = 0;
    virtual QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryResolveBorrowRequest(int requestId, QString action) = 0;
    virtual QCoro::Task<> hubDirectoryCancelBorrowRequest(int requestId) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryIncomingBorrowRequests() = 0;
    virtual QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryOutgoingBorrowRequests() = 0;
    // The followers and a profile, failing with the core's text (BackendError) instead of
    // answering nothing, so that a failed read is not taken for "nobody", and a node the hub
    // does not know ("Hub error 404") is told from a hub that could not be asked. A
    // placeholder node id has no profile.
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryReadFollowers() = 0;
    virtual QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryReadProfile(QString nodeId) = 0;
    // The display names the hub gives this library for these nodes: listed ones, and unlisted
    // ones paired with it (any other is left out), failing with the core's text (BackendError).
    // Placeholder ids are never sent. Without the hub here: none.
    virtual QCoro::Task<QHash<QString, QString>> hubDirectoryReadNames(QStringList nodeIds) {
        Q_UNUSED(nodeIds);
        co_return QHash<QString, QString>();
    }
    // A page of the listing, failing with the core's text (BackendError) when the hub cannot be
    // asked, so that an unreachable hub is not taken for an empty directory.
    virtual QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryReadList(std::optional<int64_t> cityId, int limit,
                                                                                    int offset, std::optional<QString> search,
                                                                                    std::optional<QString> country) = 0;
    // `plaintext` sealed for the holder of `recipientPublicKey` (a follower's card).
    virtual QCoro::Task<QString> sealBlob(QString recipientPublicKey, QString plaintext) = 0;
    // A card sealed to this library, opened.
    virtual QCoro::Task<QString> openBlob(QString sealed) = 0;

    // A node id known only on this device: it begins with "peer_" (case-sensitive).
    static bool isPlaceholderNodeId(const QString& nodeId) { return nodeId.startsWith(QLatin1String("peer_")); }
};
