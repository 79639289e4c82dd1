/*
 * Declares the calls through which the application uses the directory hub: registration and
 * recovery, profiles, catalogues, follows and borrow requests. Each returns a task with the core's
 * decoded reply, and a Task<> carries no value, only completion or failure. Arguments are passed
 * on as given, without checks at this level.
 */
#pragma once

// Core operations: the directory hub.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"

namespace core_api {

QCoro::Task<> hubDirectoryCancelBorrowRequest(int64_t requestId);
QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryCreateBorrowRequest(const QString& lenderNodeId,
                                                                            const QString& isbn,
                                                                            const QString& bookTitle);
QCoro::Task<std::optional<QString>> hubDirectoryExportWriteToken();
QCoro::Task<corewire::CoreHubFollow> hubDirectoryFollow(const QString& nodeId);
QCoro::Task<std::vector<corewire::CoreCatalogEntry>> hubDirectoryGetCatalog(const QString& nodeId);
QCoro::Task<corewire::CoreHubCatalogResult> hubDirectoryGetCatalogDetailed(const QString& nodeId);
// Test the optional before use: a reply without a configuration is a normal result, not an error.
QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryGetConfig();
QCoro::Task<corewire::CoreHubProfile> hubDirectoryGetProfile(const QString& nodeId);
QCoro::Task<std::optional<QString>> hubDirectoryGetRecoveryCode();
QCoro::Task<> hubDirectoryImportWriteToken(const QString& nodeId, const QString& writeToken);
QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryIncomingBorrowRequests();
// limit and offset choose a slice of the listing; with a limit of 50, the third page has offset
// 100. A filter set to nullopt is sent as absent, which differs from sending an empty string.
QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryList(int64_t limit, int64_t offset,
                                                                    const std::optional<QString>& country,
                                                                    const std::optional<QString>& search,
                                                                    std::optional<int64_t> cityId);
QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowers();
QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowing();
// Node id → display name of the nodes among `nodeIds` the hub names to this library: listed
// ones, and unlisted ones paired with it.
QCoro::Task<QList<std::pair<QString, QString>>> hubDirectoryNames(const QStringList& nodeIds);
QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryOutgoingBorrowRequests();
QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryPendingRequests();
QCoro::Task<> hubDirectoryPurgeConfig();
QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRecover(const QString& nodeId, const QString& recoveryCode);
QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRegister(const corewire::CoreRegisterParams& params);
// Returns the request record from the core's reply, whereas hubDirectoryCancelBorrowRequest
// returns nothing, so after a cancel the caller has to update its own copy.
QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryResolveBorrowRequest(int64_t requestId, const QString& action);
QCoro::Task<corewire::CoreHubFollow> hubDirectoryResolveFollow(int64_t followId, const QString& action,
                                                               const std::optional<QString>& encryptedContact);
QCoro::Task<int32_t> hubDirectorySyncCatalog();
// Both lists may be empty and are still sent. Their order is kept, so the caller decides which
// contact stands at which position.
QCoro::Task<int32_t> hubDirectorySyncContacts(const std::vector<int64_t>& followIds,
                                              const QStringList& encryptedContacts);
QCoro::Task<> hubDirectoryUnfollow(const QString& nodeId);

}  // namespace core_api
