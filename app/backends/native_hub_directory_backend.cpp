// The directory hub's operations through the core's own API: the hub exists only with the core,
// so nothing here goes through the facade but the question whether the core is up. The write credential, the recovery code and
// the relay write token pass through here but are never logged: failures log only the core's
// text, which never holds them.

#include "backends/native_hub_directory_backend.h"

#include <QDebug>

#include "backends/backend_error.h"
#include "core_bridge/api/books_api.h"
#include "core_bridge/api/hub_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "services/ffi_failure_rules.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

using corewire::CoreCatalogEntry;
using corewire::CoreDirectoryConfig;
using corewire::CoreHubBorrowRequest;
using corewire::CoreHubCatalogResult;
using corewire::CoreHubFollow;
using corewire::CoreHubProfile;

namespace native_hub_directory_backend {

// True when the call succeeded; a failure is logged and answered false, its text given to
// `failure` when there is one.
template <typename Make>
QCoro::Task<bool> hubCallSucceeded(const char* label, Make make, QString* failure = nullptr) {
    // `make` is called inside the try, so a throw while the task is being built is handled like
    // one while it runs. `make` itself is held by value in this frame. What its lambda captured by
    // reference belongs to the calling coroutine, which stays suspended on this one until the call
    // ends.
    try {
        co_await make();
        co_return true;
    } catch (...) {
        ffi_rules::logFailure(label, std::current_exception());
        // Written on failure only. A caller that reads the text has to check for false first, and
        // the string must stay alive until the task is done.
        if (failure) *failure = errorText(std::current_exception());
    }
    co_return false;
}

}  // namespace native_hub_directory_backend

using native_hub_directory_backend::hubCallSucceeded;

// The core is held by reference, so it has to outlive this object.
NativeHubDirectoryBackend::NativeHubDirectoryBackend(FfiService& core) : _core(core) {}

// The other methods do not ask this themselves; a caller that wants to know beforehand has to.
bool NativeHubDirectoryBackend::hubDirectoryAvailable() const { return _core.initialized(); }

// `none` is the answer handed to orDefault for a failed call, so nullopt may mean either no config
// or a failed read. Where the two must be told apart, use hubDirectoryReadConfig.
QCoro::Task<std::optional<CoreDirectoryConfig>> NativeHubDirectoryBackend::hubDirectoryGetConfig() {
    std::optional<CoreDirectoryConfig> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryGetConfig", [] { return core_api::hubDirectoryGetConfig(); }, none);
}

// The strict twin of hubDirectoryGetConfig: a failure is logged and thrown as Unavailable, so an
// absent config here really is the core's answer.
QCoro::Task<std::optional<CoreDirectoryConfig>> NativeHubDirectoryBackend::hubDirectoryReadConfig() {
    try {
        co_return co_await core_api::hubDirectoryGetConfig();
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryGetConfig", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
}

// The fallback is 0, so a zero count may stand for an empty library or a failed count.
QCoro::Task<int64_t> NativeHubDirectoryBackend::hubDirectoryBookCount() {
    co_return co_await ffi_rules::orDefault("countBooks", [] { return core_api::countBooks(); }, int64_t{0});
}

QCoro::Task<std::optional<QString>> NativeHubDirectoryBackend::localX25519PublicKey() {
    std::optional<QString> none;
    co_return co_await ffi_rules::orDefault("getLocalX25519PublicKey", [] { return core_api::getLocalX25519PublicKey(); }, none);
}

// No fallback value is given: registering either yields a config or fails towards the caller. The
// lambda may capture `params` by reference because the parameter lives in this coroutine's frame
// until the call is over.
QCoro::Task<CoreDirectoryConfig> NativeHubDirectoryBackend::hubDirectoryRegister(corewire::CoreRegisterParams params) {
    co_return co_await ffi_rules::rethrow("hubDirectoryRegister", [&] { return core_api::hubDirectoryRegister(params); });
}

QCoro::Task<CoreDirectoryConfig> NativeHubDirectoryBackend::hubDirectoryRecover(QString nodeId, QString recoveryCode) {
    co_return co_await ffi_rules::rethrow("hubDirectoryRecover", [&] { return core_api::hubDirectoryRecover(nodeId, recoveryCode); });
}

// The answer tells success from failure; the reason for a failure goes to the log alone, as no
// `failure` string is passed.
QCoro::Task<bool> NativeHubDirectoryBackend::hubDirectoryPurgeConfig() {
    co_return co_await hubCallSucceeded("hubDirectoryPurgeConfig", [] { return core_api::hubDirectoryPurgeConfig(); });
}

// The one caller of hubCallSucceeded that passes `failure` on, so whoever imports a token can show
// why it was turned down. A null pointer is allowed and just leaves the text out.
QCoro::Task<bool> NativeHubDirectoryBackend::hubDirectoryImportWriteToken(QString nodeId, QString writeToken, QString* failure) {
    co_return co_await hubCallSucceeded(
        "hubDirectoryImportWriteToken", [&] { return core_api::hubDirectoryImportWriteToken(nodeId, writeToken); }, failure);
}

QCoro::Task<bool> NativeHubDirectoryBackend::hubDirectoryUnfollow(QString nodeId) {
    co_return co_await hubCallSucceeded("hubDirectoryUnfollow", [&] { return core_api::hubDirectoryUnfollow(nodeId); });
}

// An absent code may mean that there is none or that the read failed. The value is a secret and
// must not be added to any log line here.
QCoro::Task<std::optional<QString>> NativeHubDirectoryBackend::hubDirectoryGetRecoveryCode() {
    std::optional<QString> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryGetRecoveryCode", [] { return core_api::hubDirectoryGetRecoveryCode(); }, none);
}

QCoro::Task<std::optional<QString>> NativeHubDirectoryBackend::hubDirectoryExportWriteToken() {
    std::optional<QString> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryExportWriteToken", [] { return core_api::hubDirectoryExportWriteToken(); }, none);
}

// The order of arguments changes on the way to the core. City 7, limit 20 and offset 40 go out as
// 20, 40, country, search, 7. Search and country have the same type, so swapping them would still
// compile and quietly search by the wrong field.
QCoro::Task<std::vector<CoreHubProfile>> NativeHubDirectoryBackend::hubDirectoryList(std::optional<int64_t> cityId, int limit, int offset,
                                                                                std::optional<QString> search,
                                                                                std::optional<QString> country) {
    std::vector<CoreHubProfile> none;
    // The wire order: page size, offset, country, search, city id.
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryList", [&] { return core_api::hubDirectoryList(limit, offset, country, search, cityId); }, none);
}

// A placeholder id is answered with nullopt before any call is made, and the log line leaves the
// id out.
QCoro::Task<std::optional<CoreHubProfile>> NativeHubDirectoryBackend::hubDirectoryGetProfile(QString nodeId) {
    std::optional<CoreHubProfile> none;
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetProfile skipped: placeholder nodeId");
        co_return none;
    }
    // The inner coroutine with its spelled-out return type gives the call the same type as `none`,
    // so that success and fallback agree.
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryGetProfile",
        [&]() -> QCoro::Task<std::optional<CoreHubProfile>> { co_return co_await core_api::hubDirectoryGetProfile(nodeId); }, none);
}

// An empty list has three possible causes: a placeholder id, an empty catalog or a failed call.
QCoro::Task<std::vector<CoreCatalogEntry>> NativeHubDirectoryBackend::hubDirectoryGetCatalog(QString nodeId) {
    std::vector<CoreCatalogEntry> none;
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetCatalog skipped: placeholder nodeId");
        co_return none;
    }
    co_return co_await ffi_rules::orDefault("hubDirectoryGetCatalog", [&] { return core_api::hubDirectoryGetCatalog(nodeId); }, none);
}

QCoro::Task<std::optional<CoreHubCatalogResult>> NativeHubDirectoryBackend::hubDirectoryGetCatalogDetailed(QString nodeId) {
    std::optional<CoreHubCatalogResult> none;
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetCatalogDetailed skipped: placeholder");
        co_return none;
    }
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryGetCatalogDetailed",
        [&]() -> QCoro::Task<std::optional<CoreHubCatalogResult>> { co_return co_await core_api::hubDirectoryGetCatalogDetailed(nodeId); },
        none);
}

// The fallback is -1 rather than 0, so that a failed sync stays distinct from one that reports
// zero.
QCoro::Task<int> NativeHubDirectoryBackend::hubDirectorySyncCatalog() {
    co_return co_await ffi_rules::orDefault(
        "hubDirectorySyncCatalog", []() -> QCoro::Task<int> { co_return co_await core_api::hubDirectorySyncCatalog(); }, -1);
}

QCoro::Task<CoreHubFollow> NativeHubDirectoryBackend::hubDirectoryFollow(QString nodeId) {
    co_return co_await ffi_rules::rethrow("hubDirectoryFollow", [&] { return core_api::hubDirectoryFollow(nodeId); });
}

// The action text goes to the core unchecked and the contact may be absent. A nullopt answer means
// the request could not be resolved, so the caller should not treat it as settled.
QCoro::Task<std::optional<CoreHubFollow>> NativeHubDirectoryBackend::hubDirectoryResolveFollow(int followId, QString action,
                                                                                        std::optional<QString> encryptedContact) {
    std::optional<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryResolveFollow",
        [&]() -> QCoro::Task<std::optional<CoreHubFollow>> {
            co_return co_await core_api::hubDirectoryResolveFollow(followId, action, encryptedContact);
        },
        none);
}

// An empty list may also mean that the call failed, as with the two lists below.
QCoro::Task<std::vector<CoreHubFollow>> NativeHubDirectoryBackend::hubDirectoryPendingRequests() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryPendingRequests", [] { return core_api::hubDirectoryPendingRequests(); }, none);
}

QCoro::Task<std::vector<CoreHubFollow>> NativeHubDirectoryBackend::hubDirectoryListFollowing() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryListFollowing", [] { return core_api::hubDirectoryListFollowing(); }, none);
}

QCoro::Task<std::vector<CoreHubFollow>> NativeHubDirectoryBackend::hubDirectoryListFollowers() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryListFollowers", [] { return core_api::hubDirectoryListFollowers(); }, none);
}

// The strict twin of hubDirectoryListFollowers: it throws Unavailable instead of answering an
// empty list, so empty here means that there are no followers.
QCoro::Task<std::vector<CoreHubFollow>> NativeHubDirectoryBackend::hubDirectoryReadFollowers() {
    try {
        co_return co_await core_api::hubDirectoryListFollowers();
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryListFollowers", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
}

// The throwing counterpart of hubDirectoryGetProfile, though a placeholder id still answers
// nullopt. The kind is read from the error text: one containing "Hub error 404" becomes NotFound,
// while "Hub error 500" or a lost connection becomes Unavailable. The match depends on the core's
// exact wording and case. Nothing is logged here.
QCoro::Task<std::optional<CoreHubProfile>> NativeHubDirectoryBackend::hubDirectoryReadProfile(QString nodeId) {
    if (isPlaceholderNodeId(nodeId)) co_return std::nullopt;
    try {
        co_return co_await core_api::hubDirectoryGetProfile(nodeId);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        throw BackendError(error.contains(QLatin1String("Hub error 404")) ? BackendError::Kind::NotFound : BackendError::Kind::Unavailable,
                           error);
    }
}

// Asks for many names in one call. Empty, placeholder and repeated ids are dropped first and the
// order of first appearance is kept: "a", "", "a", "b" is asked as "a", "b". An id without a name
// in the answer is missing from the hash, so callers need a fallback when looking one up.
QCoro::Task<QHash<QString, QString>> NativeHubDirectoryBackend::hubDirectoryReadNames(QStringList nodeIds) {
    QStringList asked;
    for (const QString& id : nodeIds) {
        if (!id.isEmpty() && !isPlaceholderNodeId(id) && !asked.contains(id)) asked.append(id);
    }
    QHash<QString, QString> names;
    // With nothing left to ask, the empty hash is returned without a call to the core.
    if (asked.isEmpty()) co_return names;
    try {
        const QList<std::pair<QString, QString>> found = co_await core_api::hubDirectoryNames(asked);
        for (const auto& [id, name] : found) names.insert(id, name);
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryNames", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
    co_return names;
}

// The strict twin of hubDirectoryList, with the same reordering of arguments: keep the two calls
// alike. An empty page here is a real answer, since a failure throws Unavailable.
QCoro::Task<std::vector<CoreHubProfile>> NativeHubDirectoryBackend::hubDirectoryReadList(std::optional<int64_t> cityId, int limit,
                                                                                    int offset, std::optional<QString> search,
                                                                                    std::optional<QString> country) {
    try {
        co_return co_await core_api::hubDirectoryList(limit, offset, country, search, cityId);
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryList", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
}

// The ids are widened from int to int64_t and both lists keep the caller's order. A failure is
// neither logged nor retyped here; it reaches the caller as the core threw it.
QCoro::Task<int> NativeHubDirectoryBackend::hubDirectorySyncContacts(QList<int> followIds, QStringList encryptedContacts) {
    std::vector<int64_t> ids;
    ids.reserve(static_cast<size_t>(followIds.size()));
    for (const int id : followIds) ids.push_back(id);
    co_return co_await core_api::hubDirectorySyncContacts(ids, encryptedContacts);
}

// The three calls that change borrow requests have no fallback and do no wrapping, so callers must
// be ready for the core's own exception rather than a BackendError.
QCoro::Task<CoreHubBorrowRequest> NativeHubDirectoryBackend::hubDirectoryCreateBorrowRequest(QString lenderNodeId, QString isbn,
                                                                                       QString bookTitle) {
    co_return co_await core_api::hubDirectoryCreateBorrowRequest(lenderNodeId, isbn, bookTitle);
}

QCoro::Task<CoreHubBorrowRequest> NativeHubDirectoryBackend::hubDirectoryResolveBorrowRequest(int requestId, QString action) {
    co_return co_await core_api::hubDirectoryResolveBorrowRequest(requestId, action);
}

QCoro::Task<> NativeHubDirectoryBackend::hubDirectoryCancelBorrowRequest(int requestId) {
    co_await core_api::hubDirectoryCancelBorrowRequest(requestId);
}

// Reading the requests is lenient where changing them is not: a failed read falls back to an empty
// list, here and for the outgoing ones.
QCoro::Task<std::vector<CoreHubBorrowRequest>> NativeHubDirectoryBackend::hubDirectoryIncomingBorrowRequests() {
    std::vector<CoreHubBorrowRequest> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryIncomingBorrowRequests",
                                            [] { return core_api::hubDirectoryIncomingBorrowRequests(); }, none);
}

QCoro::Task<std::vector<CoreHubBorrowRequest>> NativeHubDirectoryBackend::hubDirectoryOutgoingBorrowRequests() {
    std::vector<CoreHubBorrowRequest> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryOutgoingBorrowRequests",
                                            [] { return core_api::hubDirectoryOutgoingBorrowRequests(); }, none);
}

// A failure is thrown on unchanged, so a caller never gets an empty text in place of a sealed one
// because of a caught error.
QCoro::Task<QString> NativeHubDirectoryBackend::sealBlob(QString recipientPublicKey, QString plaintext) {
    co_return co_await core_api::sealBlob(recipientPublicKey, plaintext);
}

// Takes no key, unlike sealBlob, which is told the recipient's public key: opening is left wholly
// to the core.
QCoro::Task<QString> NativeHubDirectoryBackend::openBlob(QString sealed) { co_return co_await core_api::openBlob(sealed); }
