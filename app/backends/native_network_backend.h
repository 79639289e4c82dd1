/*
 * Declares the network backend for a core that runs in the same process, so callers work against
 * NetworkBackend without knowing which of two routes an operation takes. Operations are
 * coroutines, apart from the profile change subscription and two plain queries about what the
 * backend can do. Many hub lookups come in a lenient form, which falls back to an empty value on
 * failure, and a strict form with Read in its name, which throws. Both routes use objects given at
 * construction, and nothing is cached here between calls.
 */
#pragma once

// Other libraries with the core in this process: the directory hub, the relay's configuration
// and the sealing of contact cards through the core; the peers, their requests and the
// sync, which the core offers only over HTTP, through its local server.

#include <memory>

#include "backends/network_backend.h"

// Forward declarations are enough for a reference and a unique_ptr member, and they keep the HTTP
// backend's header out of each file that includes this one. They work because the constructor and
// destructor are defined in the source file.
class FfiService;
class HttpNetworkBackend;

// Holds no state beyond its two collaborators, so each answer comes fresh from the core or the
// local server. A running task uses this object through its members, so the backend must not be
// destroyed while one is pending.
class NativeNetworkBackend final : public NetworkBackend {
public:
    // The caller keeps ownership of core and gives up localServer, which has to be non-null, since
    // the peer operations dereference it without a check.
    NativeNetworkBackend(FfiService& core, std::unique_ptr<HttpNetworkBackend> localServer);
    ~NativeNetworkBackend() override;

    QCoro::Task<PeerConnection> connectPeer(QString name, QString url, PeerIdentity identity) override;
    QCoro::Task<QList<Peer>> getPeers() override;
    QCoro::Task<QList<Peer>> getPendingPeers() override;
    QCoro::Task<QList<Peer>> readPendingPeers() override;
    // Keep the returned handle for as long as changes are wanted: destroying it cancels the
    // subscription. Either callback may be empty, and then what it would have received is dropped.
    std::unique_ptr<ProfileChangeSubscription> subscribeProfileChanges(std::function<void(ProfileChange)> onChange,
                                                                     std::function<void(QString)> onError) override;
    QCoro::Task<bool> tryPeerAvatarPull(int peerId) override;
    QCoro::Task<> updatePeerStatus(int peerId, QString status) override;
    QCoro::Task<> deletePeer(int peerId) override;
    QCoro::Task<> updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) override;
    QCoro::Task<> updatePeerDisplayName(int peerId, QString displayName) override;
    QCoro::Task<int> autoApproveAllPeers() override;
    // Answers an empty list whatever the query, so an empty result says nothing about whether such
    // a library exists.
    QCoro::Task<QList<Peer>> searchPeers(QString query) override;
    QCoro::Task<std::optional<QString>> fetchPeerLibraryUuid(QString peerUrl) override;
    QCoro::Task<std::optional<PeerIdentity>> fetchPeerIdentity(QString peerUrl) override;
    // Goes to the core and not to the local server, unlike the other peer updates, and reports
    // failure as an Unavailable BackendError.
    QCoro::Task<bool> updatePeerLibraryUuid(int peerId, QString libraryUuid) override;

    QCoro::Task<QJsonArray> getIncomingRequests() override;
    QCoro::Task<QJsonArray> getOutgoingRequests() override;
    QCoro::Task<> syncOutgoingRequests() override;
    QCoro::Task<> updateRequestStatus(QString id, QString status) override;
    QCoro::Task<> deleteRequest(QString requestId) override;
    QCoro::Task<> deleteOutgoingRequest(QString requestId) override;

    QCoro::Task<QString> syncPeer(QString url, bool skipLan) override;
    QCoro::Task<bool> checkPeerConnectivity(QString url, int timeoutMs) override;

    QCoro::Task<RelayConfig> setupRelay(QString relayUrl) override;
    QCoro::Task<> disconnectRelay() override;
    // An empty optional means that no relay is configured; a failed read throws instead.
    QCoro::Task<std::optional<RelayConfig>> getRelayConfig() override;
    QCoro::Task<> pollRelayNow() override;
    QCoro::Task<> logRelayStatus() override;

    // Asks the core each time, so the answer can change once the core has been initialized and
    // should not be remembered from start-up.
    bool hubDirectoryAvailable() const override;
    // A fixed property of this backend, not a check of the connection: it is true even when no
    // peer can be reached.
    bool reachesPeersItself() const override { return true; }
    QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryGetConfig() override;
    QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryReadConfig() override;
    QCoro::Task<int64_t> hubDirectoryBookCount() override;
    QCoro::Task<std::optional<QString>> localX25519PublicKey() override;
    QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRegister(corewire::CoreRegisterParams params) override;
    QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRecover(QString nodeId, QString recoveryCode) override;
    QCoro::Task<bool> hubDirectoryPurgeConfig() override;
    // failure may be null; otherwise it is set only when the answer is false, and it must stay
    // valid until the task ends.
    QCoro::Task<bool> hubDirectoryImportWriteToken(QString nodeId, QString writeToken, QString* failure) override;
    QCoro::Task<bool> hubDirectoryUnfollow(QString nodeId) override;
    QCoro::Task<std::optional<QString>> hubDirectoryGetRecoveryCode() override;
    QCoro::Task<std::optional<QString>> hubDirectoryExportWriteToken() override;
    // Takes the city first and the page after it, with an absent optional passed on as absent. A
    // limit of 20 with an offset of 40 skips the first 40 profiles and asks for the next 20.
    QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryList(std::optional<int64_t> cityId, int limit, int offset,
                                                                        std::optional<QString> search,
                                                                        std::optional<QString> country) override;
    QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryGetProfile(QString nodeId) override;
    QCoro::Task<std::vector<corewire::CoreCatalogEntry>> hubDirectoryGetCatalog(QString nodeId) override;
    QCoro::Task<std::optional<corewire::CoreHubCatalogResult>> hubDirectoryGetCatalogDetailed(QString nodeId) override;
    // Answers -1 when the sync fails, so test for a negative value first.
    QCoro::Task<int> hubDirectorySyncCatalog() override;
    QCoro::Task<corewire::CoreHubFollow> hubDirectoryFollow(QString nodeId) override;
    QCoro::Task<std::optional<corewire::CoreHubFollow>> hubDirectoryResolveFollow(int followId, QString action,
                                                                                  std::optional<QString> encryptedContact) override;
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryPendingRequests() override;
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowing() override;
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowers() override;
    QCoro::Task<int> hubDirectorySyncContacts(QList<int> followIds, QStringList encryptedContacts) override;
    QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryCreateBorrowRequest(QString lenderNodeId, QString isbn,
                                                                               QString bookTitle) override;
    QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryResolveBorrowRequest(int requestId, QString action) override;
    QCoro::Task<> hubDirectoryCancelBorrowRequest(int requestId) override;
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryIncomingBorrowRequests() override;
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryOutgoingBorrowRequests() override;
    // This and the next three are the strict reads: a failure is thrown as a BackendError and
    // never shown as an empty result.
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryReadFollowers() override;
    QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryReadProfile(QString nodeId) override;
    // The hash can hold fewer entries than nodeIds, since empty, placeholder and repeated ids are
    // left out before asking.
    QCoro::Task<QHash<QString, QString>> hubDirectoryReadNames(QStringList nodeIds) override;
    QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryReadList(std::optional<int64_t> cityId, int limit, int offset,
                                                                            std::optional<QString> search,
                                                                            std::optional<QString> country) override;
    QCoro::Task<QString> sealBlob(QString recipientPublicKey, QString plaintext) override;
    QCoro::Task<QString> openBlob(QString sealed) override;

private:
    // Not owned, so the service must be destroyed after this backend.
    FfiService& _core;
    // Owned, and released by the destructor in the source file, where its type is complete.
    std::unique_ptr<HttpNetworkBackend> _localServer;
};
