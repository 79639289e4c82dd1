// The directory hub's operations. The write credential, the recovery code and the relay
// write token pass through here but are never logged: failures log only the core's text,
// which never holds them.

#include <QDebug>

#include "core_bridge/api/hub_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "utils/errors.h"

using corewire::CoreCatalogEntry;
using corewire::CoreDirectoryConfig;
using corewire::CoreHubBorrowRequest;
using corewire::CoreHubCatalogResult;
using corewire::CoreHubFollow;
using corewire::CoreHubProfile;

// The test is case-sensitive and looks only at the start: "peer_12" matches, "Peer_12" and
// "my_peer_12" don't. The profile lookup and both catalog lookups use it to answer without calling
// the core.
bool FfiService::isPlaceholderNodeId(const QString& nodeId) { return nodeId.startsWith(QLatin1String("peer_")); }

// An empty optional can mean that the core has no config or that the call failed, so it is no
// proof that this library is unregistered.
QCoro::Task<std::optional<CoreDirectoryConfig>> FfiService::hubDirectoryGetConfig() {
    std::optional<CoreDirectoryConfig> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryGetConfig", [] { return core_api::hubDirectoryGetConfig(); },
                                            none);
}

// A failure is thrown on to the caller, so a config that is returned came from the core's own
// registration call.
QCoro::Task<CoreDirectoryConfig> FfiService::hubDirectoryRegister(corewire::CoreRegisterParams params) {
    co_return co_await ffi_rules::rethrow("hubDirectoryRegister", [&] { return core_api::hubDirectoryRegister(params); });
}

// Both arguments are QString, so the compiler won't notice if they are swapped; the node id comes
// first.
QCoro::Task<CoreDirectoryConfig> FfiService::hubDirectoryRecover(QString nodeId, QString recoveryCode) {
    co_return co_await ffi_rules::rethrow("hubDirectoryRecover",
                                          [&] { return core_api::hubDirectoryRecover(nodeId, recoveryCode); });
}

namespace {

// True when the call succeeded; a failure is logged and answered false, its text given to
// `failure` when there is one.
template <typename Make>
QCoro::Task<bool> succeeded(const char* label, Make make, QString* failure = nullptr) {
    try {
        // The call is made inside the try, so an exception thrown while creating the task is
        // caught as well as one delivered by the await. The callable was taken by value and
        // therefore stays alive in this coroutine's frame while the task runs.
        co_await make();
        co_return true;
    } catch (...) {
        // std::current_exception() is only set while the handler runs, so both the log entry and
        // the text for the caller have to be produced here.
        ffi_rules::logFailure(label, std::current_exception());
        // Written only on failure. After a success the string keeps its old content, so callers
        // should look at the bool first.
        if (failure) *failure = errorText(std::current_exception());
    }
    // Reached only through the catch block, because the success path has already returned true.
    co_return false;
}

}  // namespace

QCoro::Task<bool> FfiService::hubDirectoryPurgeConfig() {
    co_return co_await succeeded("hubDirectoryPurgeConfig", [] { return core_api::hubDirectoryPurgeConfig(); });
}

// `failure` is a plain pointer that is used after the await, so the string it points to must
// outlive the task. It may be null when the caller needs only the bool.
QCoro::Task<bool> FfiService::hubDirectoryImportWriteToken(QString nodeId, QString writeToken, QString* failure) {
    co_return co_await succeeded(
        "hubDirectoryImportWriteToken", [&] { return core_api::hubDirectoryImportWriteToken(nodeId, writeToken); },
        failure);
}

// Reports failure as false, whereas hubDirectoryFollow throws; callers that pair the two need both
// kinds of handling.
QCoro::Task<bool> FfiService::hubDirectoryUnfollow(QString nodeId) {
    co_return co_await succeeded("hubDirectoryUnfollow", [&] { return core_api::hubDirectoryUnfollow(nodeId); });
}

// The code goes only into the return value. Empty stands for a failed call as well as for a core
// that has no code to give.
QCoro::Task<std::optional<QString>> FfiService::hubDirectoryGetRecoveryCode() {
    std::optional<QString> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryGetRecoveryCode",
                                            [] { return core_api::hubDirectoryGetRecoveryCode(); }, none);
}

// The counterpart of hubDirectoryImportWriteToken, but it reports failure as an empty optional,
// with no error text for the caller.
QCoro::Task<std::optional<QString>> FfiService::hubDirectoryExportWriteToken() {
    std::optional<QString> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryExportWriteToken",
                                            [] { return core_api::hubDirectoryExportWriteToken(); }, none);
}

// The parameters come in another order than the core call takes them. Search and country have the
// same type, and so have limit and offset, so swapping either pair would compile and quietly
// filter or page by the wrong value.
QCoro::Task<std::vector<CoreHubProfile>> FfiService::hubDirectoryList(std::optional<int64_t> cityId, int limit, int offset,
                                                                      std::optional<QString> search,
                                                                      std::optional<QString> country) {
    std::vector<CoreHubProfile> none;
    // The wire order: page size, offset, country, search, city id.
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryList", [&] { return core_api::hubDirectoryList(limit, offset, country, search, cityId); }, none);
}

QCoro::Task<std::optional<CoreHubProfile>> FfiService::hubDirectoryGetProfile(QString nodeId) {
    std::optional<CoreHubProfile> none;
    // This check comes before the core call, so a placeholder id costs no lookup. The caller gets
    // the same empty optional as after a failure.
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetProfile skipped: placeholder nodeId");
        co_return none;
    }
    // The inner lambda is a coroutine whose declared return type makes its result an optional,
    // matching the fallback. It reads nodeId through the closure, which is a temporary of this
    // whole co_await expression and so lasts until the await is done. Storing the task and
    // awaiting it later would break that.
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryGetProfile",
        [&]() -> QCoro::Task<std::optional<CoreHubProfile>> { co_return co_await core_api::hubDirectoryGetProfile(nodeId); },
        none);
}

// An empty vector has three possible causes here: a placeholder id, a failed call or a catalog
// without entries.
QCoro::Task<std::vector<CoreCatalogEntry>> FfiService::hubDirectoryGetCatalog(QString nodeId) {
    std::vector<CoreCatalogEntry> none;
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetCatalog skipped: placeholder nodeId");
        co_return none;
    }
    co_return co_await ffi_rules::orDefault("hubDirectoryGetCatalog",
                                            [&] { return core_api::hubDirectoryGetCatalog(nodeId); }, none);
}

// Returns an optional around the whole result, so a catalog that the core answered, even one
// without entries, can be told from a skipped or failed call.
QCoro::Task<std::optional<CoreHubCatalogResult>> FfiService::hubDirectoryGetCatalogDetailed(QString nodeId) {
    std::optional<CoreHubCatalogResult> none;
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetCatalogDetailed skipped: placeholder");
        co_return none;
    }
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryGetCatalogDetailed",
        [&]() -> QCoro::Task<std::optional<CoreHubCatalogResult>> {
            co_return co_await core_api::hubDirectoryGetCatalogDetailed(nodeId);
        },
        none);
}

// A failure gives -1, which keeps it apart from a core result of 0. Callers must test for it
// before using the number as a count.
QCoro::Task<int> FfiService::hubDirectorySyncCatalog() {
    co_return co_await ffi_rules::orDefault(
        "hubDirectorySyncCatalog", []() -> QCoro::Task<int> { co_return co_await core_api::hubDirectorySyncCatalog(); }, -1);
}

QCoro::Task<CoreHubFollow> FfiService::hubDirectoryFollow(QString nodeId) {
    co_return co_await ffi_rules::rethrow("hubDirectoryFollow", [&] { return core_api::hubDirectoryFollow(nodeId); });
}

// Empty means the follow was not confirmed as resolved, since a failure ends in the fallback
// instead of an exception. The action text is passed on without being checked here.
QCoro::Task<std::optional<CoreHubFollow>> FfiService::hubDirectoryResolveFollow(int followId, QString action,
                                                                                std::optional<QString> encryptedContact) {
    std::optional<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryResolveFollow",
        [&]() -> QCoro::Task<std::optional<CoreHubFollow>> {
            co_return co_await core_api::hubDirectoryResolveFollow(followId, action, encryptedContact);
        },
        none);
}

// An empty list may also come from a failed call, so it shouldn't be read as proof that no request
// is waiting.
QCoro::Task<std::vector<CoreHubFollow>> FfiService::hubDirectoryPendingRequests() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryPendingRequests",
                                            [] { return core_api::hubDirectoryPendingRequests(); }, none);
}

QCoro::Task<std::vector<CoreHubFollow>> FfiService::hubDirectoryListFollowing() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryListFollowing",
                                            [] { return core_api::hubDirectoryListFollowing(); }, none);
}

QCoro::Task<std::vector<CoreHubFollow>> FfiService::hubDirectoryListFollowers() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryListFollowers",
                                            [] { return core_api::hubDirectoryListFollowers(); }, none);
}

// Has no failure rule, unlike the list calls above: an exception from the core goes to the caller.
QCoro::Task<int> FfiService::hubDirectorySyncContacts(QList<int> followIds, QStringList encryptedContacts) {
    std::vector<int64_t> ids;
    ids.reserve(static_cast<size_t>(followIds.size()));
    // Widens each id to the 64 bits the core takes and keeps the order, so position i still lines
    // up with position i of encryptedContacts.
    for (const int id : followIds) ids.push_back(id);
    co_return co_await core_api::hubDirectorySyncContacts(ids, encryptedContacts);
}

// Creating, resolving and cancelling a borrow request all let the core's exception through
// unlabelled, so the caller must handle it. The two lists of requests below fall back to empty
// instead.
QCoro::Task<CoreHubBorrowRequest> FfiService::hubDirectoryCreateBorrowRequest(QString lenderNodeId, QString isbn,
                                                                              QString bookTitle) {
    co_return co_await core_api::hubDirectoryCreateBorrowRequest(lenderNodeId, isbn, bookTitle);
}

QCoro::Task<CoreHubBorrowRequest> FfiService::hubDirectoryResolveBorrowRequest(int requestId, QString action) {
    co_return co_await core_api::hubDirectoryResolveBorrowRequest(requestId, action);
}

QCoro::Task<> FfiService::hubDirectoryCancelBorrowRequest(int requestId) {
    co_await core_api::hubDirectoryCancelBorrowRequest(requestId);
}

// Incoming and outgoing requests share one record type, so the method called is what tells the
// caller which side a list belongs to.
QCoro::Task<std::vector<CoreHubBorrowRequest>> FfiService::hubDirectoryIncomingBorrowRequests() {
    std::vector<CoreHubBorrowRequest> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryIncomingBorrowRequests",
                                            [] { return core_api::hubDirectoryIncomingBorrowRequests(); }, none);
}

QCoro::Task<std::vector<CoreHubBorrowRequest>> FfiService::hubDirectoryOutgoingBorrowRequests() {
    std::vector<CoreHubBorrowRequest> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryOutgoingBorrowRequests",
                                            [] { return core_api::hubDirectoryOutgoingBorrowRequests(); }, none);
}
