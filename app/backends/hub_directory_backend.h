#pragma once

// The directory hub, reached through the core in this process only. This base is the hub where
// the core does not run: its reads answer their "nothing" and its changes fail with
// BackendError (Unsupported); the native implementation overrides every call.
//
// Register, recover and follow fail with the core's text; purge, import and unfollow answer
// whether the call succeeded; the catalogue push answers -1 on failure; the other reads answer
// nothing on failure (each failure logged). A placeholder node id ("peer_…") is never sent.

#include <cstdint>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"

class HubDirectoryBackend {
public:
    virtual ~HubDirectoryBackend() = default;

    virtual bool hubDirectoryAvailable() const { return false; }

    // ---- This library's registration.
    virtual QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryGetConfig();
    // The same read, telling a failure (thrown as BackendError) from the absence of a registration.
    virtual QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryReadConfig();
    // What the directory listing needs of this library: the number of books (0 on failure) and
    // the public X25519 key (none when the core has none or fails).
    virtual QCoro::Task<int64_t> hubDirectoryBookCount();
    virtual QCoro::Task<std::optional<QString>> localX25519PublicKey();
    virtual QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRegister(corewire::CoreRegisterParams params);
    virtual QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRecover(QString nodeId, QString recoveryCode);
    virtual QCoro::Task<bool> hubDirectoryPurgeConfig();
    // False when the hub did not accept the credential; `failure` gets the core's text.
    virtual QCoro::Task<bool> hubDirectoryImportWriteToken(QString nodeId, QString writeToken, QString* failure);
    virtual QCoro::Task<std::optional<QString>> hubDirectoryGetRecoveryCode();
    virtual QCoro::Task<std::optional<QString>> hubDirectoryExportWriteToken();

    // ---- The listing and the catalogues in it.
    virtual QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryList(std::optional<int64_t> cityId, int limit,
                                                                                int offset, std::optional<QString> search,
                                                                                std::optional<QString> country);
    // A page of the listing, failing with the core's text (BackendError) when the hub cannot be
    // asked, so that an unreachable hub is not taken for an empty directory.
    virtual QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryReadList(std::optional<int64_t> cityId, int limit,
                                                                                    int offset, std::optional<QString> search,
                                                                                    std::optional<QString> country);
    virtual QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryGetProfile(QString nodeId);
    // A profile, failing with the core's text (BackendError) instead of answering nothing, so
    // that a node the hub does not know ("Hub error 404") is told from a hub that could not be
    // asked. A placeholder node id has no profile.
    virtual QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryReadProfile(QString nodeId);
    // The display names the hub gives this library for these nodes: listed ones, and unlisted
    // ones paired with it (any other is left out), failing with the core's text (BackendError).
    // Placeholder ids are never sent.
    virtual QCoro::Task<QHash<QString, QString>> hubDirectoryReadNames(QStringList nodeIds);
    virtual QCoro::Task<std::vector<corewire::CoreCatalogEntry>> hubDirectoryGetCatalog(QString nodeId);
    virtual QCoro::Task<std::optional<corewire::CoreHubCatalogResult>> hubDirectoryGetCatalogDetailed(QString nodeId);
    virtual QCoro::Task<int> hubDirectorySyncCatalog();

    // ---- Follows and the contact cards they carry.
    virtual QCoro::Task<corewire::CoreHubFollow> hubDirectoryFollow(QString nodeId);
    virtual QCoro::Task<bool> hubDirectoryUnfollow(QString nodeId);
    virtual QCoro::Task<std::optional<corewire::CoreHubFollow>> hubDirectoryResolveFollow(int followId, QString action,
                                                                                          std::optional<QString> encryptedContact);
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryPendingRequests();
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowing();
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowers();
    // The followers, failing with the core's text (BackendError), so that a failed read is not
    // taken for "nobody".
    virtual QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryReadFollowers();
    // Sends each follow its sealed card ("" withdraws it): the number of follows updated.
    virtual QCoro::Task<int> hubDirectorySyncContacts(QList<int> followIds, QStringList encryptedContacts);
    // `plaintext` sealed for the holder of `recipientPublicKey` (a follower's card).
    virtual QCoro::Task<QString> sealBlob(QString recipientPublicKey, QString plaintext);
    // A card sealed to this library, opened.
    virtual QCoro::Task<QString> openBlob(QString sealed);

    // ---- Borrow requests through the hub.
    virtual QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryCreateBorrowRequest(QString lenderNodeId, QString isbn,
                                                                                       QString bookTitle);
    virtual QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryResolveBorrowRequest(int requestId, QString action);
    virtual QCoro::Task<> hubDirectoryCancelBorrowRequest(int requestId);
    virtual QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryIncomingBorrowRequests();
    virtual QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryOutgoingBorrowRequests();

    // A node id known only on this device: it begins with "peer_" (case-sensitive).
    static bool isPlaceholderNodeId(const QString& nodeId) { return nodeId.startsWith(QLatin1String("peer_")); }
};

// The overrides of an implementation that answers every call itself, written once; its class body names it.
#define HUB_DIRECTORY_BACKEND_OVERRIDES \
    bool hubDirectoryAvailable() const override; \
    QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryGetConfig() override; \
    QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryReadConfig() override; \
    QCoro::Task<int64_t> hubDirectoryBookCount() override; \
    QCoro::Task<std::optional<QString>> localX25519PublicKey() override; \
    QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRegister(corewire::CoreRegisterParams params) override; \
    QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRecover(QString nodeId, QString recoveryCode) override; \
    QCoro::Task<bool> hubDirectoryPurgeConfig() override; \
    QCoro::Task<bool> hubDirectoryImportWriteToken(QString nodeId, QString writeToken, QString* failure) override; \
    QCoro::Task<std::optional<QString>> hubDirectoryGetRecoveryCode() override; \
    QCoro::Task<std::optional<QString>> hubDirectoryExportWriteToken() override; \
    QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryList(std::optional<int64_t> cityId, int limit, int offset, std::optional<QString> search, std::optional<QString> country) override; \
    QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryReadList(std::optional<int64_t> cityId, int limit, int offset, std::optional<QString> search, std::optional<QString> country) override; \
    QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryGetProfile(QString nodeId) override; \
    QCoro::Task<std::optional<corewire::CoreHubProfile>> hubDirectoryReadProfile(QString nodeId) override; \
    QCoro::Task<QHash<QString, QString>> hubDirectoryReadNames(QStringList nodeIds) override; \
    QCoro::Task<std::vector<corewire::CoreCatalogEntry>> hubDirectoryGetCatalog(QString nodeId) override; \
    QCoro::Task<std::optional<corewire::CoreHubCatalogResult>> hubDirectoryGetCatalogDetailed(QString nodeId) override; \
    QCoro::Task<int> hubDirectorySyncCatalog() override; \
    QCoro::Task<corewire::CoreHubFollow> hubDirectoryFollow(QString nodeId) override; \
    QCoro::Task<bool> hubDirectoryUnfollow(QString nodeId) override; \
    QCoro::Task<std::optional<corewire::CoreHubFollow>> hubDirectoryResolveFollow(int followId, QString action, std::optional<QString> encryptedContact) override; \
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryPendingRequests() override; \
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowing() override; \
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowers() override; \
    QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryReadFollowers() override; \
    QCoro::Task<int> hubDirectorySyncContacts(QList<int> followIds, QStringList encryptedContacts) override; \
    QCoro::Task<QString> sealBlob(QString recipientPublicKey, QString plaintext) override; \
    QCoro::Task<QString> openBlob(QString sealed) override; \
    QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryCreateBorrowRequest(QString lenderNodeId, QString isbn, QString bookTitle) override; \
    QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryResolveBorrowRequest(int requestId, QString action) override; \
    QCoro::Task<> hubDirectoryCancelBorrowRequest(int requestId) override; \
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryIncomingBorrowRequests() override; \
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryOutgoingBorrowRequests() override;
