// The directory hub's operations through the core. The write credential, the recovery code and
// the relay write token pass through here but are never logged: failures log only the core's
// text, which never holds them.

#include "backends/native_network_backend.h"

#include <QDebug>

#include "backends/backend_error.h"
#include "backends/http_network_backend.h"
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

namespace {

// True when the call succeeded; a failure is logged and answered false, its text given to
// `failure` when there is one.
template <typename Make>
QCoro::Task<bool> hubCallSucceeded(const char* label, Make make, QString* failure = nullptr) {
    // The call to make() sits inside the try with the await, so an exception thrown while the task
    // is still being built is handled like one that comes out of the running task.
    try {
        // Any value the task answers is dropped here: true means that the call finished without
        // throwing and says nothing about its result.
        co_await make();
        co_return true;
    } catch (...) {
        // The text logged and the text handed back both come from the exception being handled, so
        // both must be taken before this handler ends.
        ffi_rules::logFailure(label, std::current_exception());
        // The caller's string is written on failure alone and keeps its old content after a
        // success. It is reached through a plain pointer after a suspension, so it has to stay
        // alive until the task has finished.
        if (failure) *failure = errorText(std::current_exception());
    }
    co_return false;
}

}  // namespace

// The core is kept by reference and must outlive this backend and its running tasks, while the
// local server's backend is taken over and dies with it.
NativeNetworkBackend::NativeNetworkBackend(FfiService& core, std::unique_ptr<HttpNetworkBackend> localServer)
    : _core(core), _localServer(std::move(localServer)) {}

// Defined here, where HttpNetworkBackend is a complete type. The header only declares that class,
// and unique_ptr cannot delete an incomplete one.
NativeNetworkBackend::~NativeNetworkBackend() = default;

// ---- Peers, requests and sync: the local server -------------------------------------

QCoro::Task<PeerConnection> NativeNetworkBackend::connectPeer(QString name, QString url, PeerIdentity identity) {
    // The arguments are taken by value, so they live in this coroutine's frame and can be moved on
    // even when the caller's own strings are gone by the time the task runs.
    co_return co_await _localServer->connectLocalPeer(std::move(name), std::move(url), std::move(identity));
}
QCoro::Task<QList<Peer>> NativeNetworkBackend::getPeers() { co_return co_await _localServer->peersOnServer(); }
QCoro::Task<QList<Peer>> NativeNetworkBackend::getPendingPeers() { co_return co_await _localServer->pendingPeersOnServer(); }
// Kept apart from getPendingPeers because the two go to different calls of the local server;
// pointing one at the other's call would change which of them answers.
QCoro::Task<QList<Peer>> NativeNetworkBackend::readPendingPeers() {
    co_return co_await _localServer->readPendingPeersOnServer();
}
namespace {

// Ties a core stream subscription to the lifetime of an object. The holder of the returned pointer
// stays subscribed for as long as it keeps it, and needs no separate call to stop.
class NativeProfileChangeSubscription final : public ProfileChangeSubscription {
public:
    explicit NativeProfileChangeSubscription(core_bridge::StreamSubscription s) : _subscription(std::move(s)) {}
    // Cancels explicitly before the member is destroyed, so letting go of the handle is what ends
    // the subscription.
    ~NativeProfileChangeSubscription() override { _subscription.cancel(); }

private:
    core_bridge::StreamSubscription _subscription;
};

}  // namespace

// An ordinary function, not a coroutine: the stream is opened before it returns, and a failure to
// open it is thrown straight at the caller. Errors that the stream reports later arrive through
// onError as text instead, so a caller has to be ready for both ways.
std::unique_ptr<ProfileChangeSubscription> NativeNetworkBackend::subscribeProfileChanges(
    std::function<void(ProfileChange)> onChange, std::function<void(QString)> onError) {
    try {
        core_bridge::CoreStream<corewire::CoreProfileChangedEvent> stream = core_api::subscribeProfileChanges();
        // Both callbacks are copied into the lambdas, because events can arrive long after this
        // function and its parameters are gone.
        core_bridge::StreamSubscription s = stream.listen(
            [onChange](const corewire::CoreProfileChangedEvent& event) {
                // An empty std::function throws when called, so a caller that passes no handler
                // simply has its events dropped.
                if (!onChange) return;
                // The change starts with the peer's id and an empty list, which the loop fills in
                // the event's order: an event for peer 4 with two changed parts gives peer 4 and a
                // list of two strings.
                ProfileChange change{event.peerId, {}};
                for (const std::string& part : event.changed) change.changed.append(QString::fromStdString(part));
                onChange(std::move(change));
            },
            [onError](std::exception_ptr e) {
                if (onError) onError(errorText(e));
            });
        return std::make_unique<NativeProfileChangeSubscription>(std::move(s));
    } catch (...) {
        // Opening the stream fails as Unsupported, while the other typed failures in this backend
        // are Unavailable or NotFound, so a caller can tell a missing stream from a call that
        // failed.
        throw BackendError(BackendError::Kind::Unsupported, errorText(std::current_exception()));
    }
}

// Goes to the core directly with no handler around it, so whatever the core call throws reaches
// the caller with its own type.
QCoro::Task<bool> NativeNetworkBackend::tryPeerAvatarPull(int peerId) { co_return co_await core_api::tryPeerAvatarPull(peerId); }

QCoro::Task<> NativeNetworkBackend::updatePeerStatus(int peerId, QString status) {
    co_await _localServer->updatePeerStatusOnServer(peerId, std::move(status));
}
QCoro::Task<> NativeNetworkBackend::deletePeer(int peerId) { co_await _localServer->deletePeerOnServer(peerId); }
// The optional library id is forwarded as it came, so an absent id remains absent instead of
// turning into an empty string.
QCoro::Task<> NativeNetworkBackend::updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) {
    co_await _localServer->updatePeerUrl(peerId, std::move(url), std::move(libraryUuid));
}
QCoro::Task<> NativeNetworkBackend::updatePeerDisplayName(int peerId, QString displayName) {
    co_await _localServer->updatePeerDisplayName(peerId, std::move(displayName));
}
QCoro::Task<int> NativeNetworkBackend::autoApproveAllPeers() { co_return co_await _localServer->autoApproveAllPeersOnServer(); }
// The directory's search is HTTP mode's: this library finds others through the hub provider.
QCoro::Task<QList<Peer>> NativeNetworkBackend::searchPeers(QString) { co_return QList<Peer>(); }
QCoro::Task<std::optional<QString>> NativeNetworkBackend::fetchPeerLibraryUuid(QString peerUrl) {
    co_return co_await _localServer->fetchPeerLibraryUuid(std::move(peerUrl));
}
QCoro::Task<std::optional<PeerIdentity>> NativeNetworkBackend::fetchPeerIdentity(QString peerUrl) {
    co_return co_await _localServer->fetchPeerIdentity(std::move(peerUrl));
}
// One of the few peer operations that skip the local server. The core's own answer is returned on
// success, so false is a result and not an error; an error leaves as a BackendError.
QCoro::Task<bool> NativeNetworkBackend::updatePeerLibraryUuid(int peerId, QString libraryUuid) {
    std::optional<QString> failure;
    try {
        co_return co_await core_api::updatePeerLibraryUuid(peerId, libraryUuid);
    } catch (...) {
        // Only the text is kept from the handler, and the typed error is thrown once the handler
        // has ended.
        failure = errorText(std::current_exception());
    }
    // Reached only through the handler, since the try block returns on success, so failure holds a
    // value whenever it is dereferenced.
    throw BackendError(BackendError::Kind::Unavailable, *failure);
}

QCoro::Task<QJsonArray> NativeNetworkBackend::getIncomingRequests() { co_return co_await _localServer->getIncomingRequests(); }
QCoro::Task<QJsonArray> NativeNetworkBackend::getOutgoingRequests() { co_return co_await _localServer->getOutgoingRequests(); }
QCoro::Task<> NativeNetworkBackend::syncOutgoingRequests() { co_await _localServer->syncOutgoingRequests(); }
QCoro::Task<> NativeNetworkBackend::updateRequestStatus(QString id, QString status) {
    co_await _localServer->updateRequestStatus(std::move(id), std::move(status));
}
QCoro::Task<> NativeNetworkBackend::deleteRequest(QString requestId) { co_await _localServer->deleteRequest(std::move(requestId)); }
QCoro::Task<> NativeNetworkBackend::deleteOutgoingRequest(QString requestId) {
    co_await _localServer->deleteOutgoingRequest(std::move(requestId));
}

// The answer is the string that the server's two-way sync gives, and skipLan is passed through
// without being interpreted here.
QCoro::Task<QString> NativeNetworkBackend::syncPeer(QString url, bool skipLan) {
    co_return co_await _localServer->syncPeerBothWays(std::move(url), skipLan);
}
QCoro::Task<bool> NativeNetworkBackend::checkPeerConnectivity(QString url, int timeoutMs) {
    co_return co_await _localServer->checkPeerConnectivity(std::move(url), timeoutMs);
}

// ---- The relay ---------------------------------------------------------------------------------

QCoro::Task<RelayConfig> NativeNetworkBackend::setupRelay(QString relayUrl) { co_return co_await _localServer->setupRelay(std::move(relayUrl)); }
QCoro::Task<> NativeNetworkBackend::disconnectRelay() { co_await _localServer->disconnectRelay(); }

// Has three outcomes: a configuration, nullopt when the core answers that there is none, and a
// thrown Unavailable when the call fails. Callers can therefore treat nullopt as a real answer.
QCoro::Task<std::optional<RelayConfig>> NativeNetworkBackend::getRelayConfig() {
    std::optional<QString> failure;
    try {
        const std::optional<corewire::CoreRelayConfig> config = co_await core_api::getRelayConfigFfi();
        // Must come before the fields are read, since dereferencing an empty optional is undefined
        // behaviour.
        if (!config) co_return std::nullopt;
        // The core's strings are std::string; fromStdString reads them as UTF-8 and makes copies,
        // so the result does not depend on config after the return.
        co_return RelayConfig{QString::fromStdString(config->relayUrl), QString::fromStdString(config->mailboxUuid)};
    } catch (...) {
        ffi_rules::logFailure("getRelayConfig", std::current_exception());
        failure = errorText(std::current_exception());
    }
    // Only the handler leads here, which has just filled failure; both the found and the empty
    // configuration have already returned.
    throw BackendError(BackendError::Kind::Unavailable, *failure);
}

QCoro::Task<> NativeNetworkBackend::pollRelayNow() { co_await _localServer->pollRelayNow(); }
QCoro::Task<> NativeNetworkBackend::logRelayStatus() { co_await _localServer->logRelayStatus(); }

// ---- The directory hub ---------------------------------------------------------------------------

bool NativeNetworkBackend::hubDirectoryAvailable() const { return _core.initialized(); }

// Passes an empty optional as the fallback, so a failed call looks the same as having no
// configuration. Code that must tell the two apart uses hubDirectoryReadConfig, which asks the
// core the same question.
QCoro::Task<std::optional<CoreDirectoryConfig>> NativeNetworkBackend::hubDirectoryGetConfig() {
    std::optional<CoreDirectoryConfig> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryGetConfig", [] { return core_api::hubDirectoryGetConfig(); }, none);
}

// The strict twin of hubDirectoryGetConfig: nullopt here can only be the core's own answer,
// because an exception is logged and thrown on as Unavailable. Both share one log label, as they
// make the same core call.
QCoro::Task<std::optional<CoreDirectoryConfig>> NativeNetworkBackend::hubDirectoryReadConfig() {
    try {
        co_return co_await core_api::hubDirectoryGetConfig();
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryGetConfig", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
}

// Counts through FfiService, not through the hub API, and without a fallback of its own.
QCoro::Task<int64_t> NativeNetworkBackend::hubDirectoryBookCount() { co_return co_await _core.countBooks(); }

QCoro::Task<std::optional<QString>> NativeNetworkBackend::localX25519PublicKey() {
    co_return co_await _core.getLocalX25519PublicKey();
}

// The lambda captures params by reference. That holds because params lives in this coroutine's
// frame, which stays suspended, not destroyed, until the awaited call is done. The same reasoning
// covers the other reference captures below.
QCoro::Task<CoreDirectoryConfig> NativeNetworkBackend::hubDirectoryRegister(corewire::CoreRegisterParams params) {
    co_return co_await ffi_rules::rethrow("hubDirectoryRegister", [&] { return core_api::hubDirectoryRegister(params); });
}

// There is no neutral configuration to answer with, so this goes through rethrow, which unlike
// orDefault is given no fallback value.
QCoro::Task<CoreDirectoryConfig> NativeNetworkBackend::hubDirectoryRecover(QString nodeId, QString recoveryCode) {
    co_return co_await ffi_rules::rethrow("hubDirectoryRecover", [&] { return core_api::hubDirectoryRecover(nodeId, recoveryCode); });
}

// Answers whether the call got through, with the reason for a failure going only to the log;
// compare hubDirectoryImportWriteToken, which can also hand that reason to its caller.
QCoro::Task<bool> NativeNetworkBackend::hubDirectoryPurgeConfig() {
    co_return co_await hubCallSucceeded("hubDirectoryPurgeConfig", [] { return core_api::hubDirectoryPurgeConfig(); });
}

// Hands the failure pointer on to hubCallSucceeded, which accepts null. A caller that wants to
// show why the import failed passes a string and reads it only after a false answer.
QCoro::Task<bool> NativeNetworkBackend::hubDirectoryImportWriteToken(QString nodeId, QString writeToken, QString* failure) {
    co_return co_await hubCallSucceeded(
        "hubDirectoryImportWriteToken", [&] { return core_api::hubDirectoryImportWriteToken(nodeId, writeToken); }, failure);
}

QCoro::Task<bool> NativeNetworkBackend::hubDirectoryUnfollow(QString nodeId) {
    co_return co_await hubCallSucceeded("hubDirectoryUnfollow", [&] { return core_api::hubDirectoryUnfollow(nodeId); });
}

// The empty fallback means that nullopt covers a failed call as well as an absent code, so it is
// no proof that no code exists.
QCoro::Task<std::optional<QString>> NativeNetworkBackend::hubDirectoryGetRecoveryCode() {
    std::optional<QString> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryGetRecoveryCode", [] { return core_api::hubDirectoryGetRecoveryCode(); }, none);
}

QCoro::Task<std::optional<QString>> NativeNetworkBackend::hubDirectoryExportWriteToken() {
    std::optional<QString> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryExportWriteToken", [] { return core_api::hubDirectoryExportWriteToken(); }, none);
}

// The parameters come in another order than the core takes them. A call with city 7, limit 20,
// offset 40, search "novel" and country "FR" reaches the core as 20, 40, "FR", "novel", 7. Search
// and country have the same type, so swapping them would still compile. On failure the fallback is
// an empty list.
QCoro::Task<std::vector<CoreHubProfile>> NativeNetworkBackend::hubDirectoryList(std::optional<int64_t> cityId, int limit, int offset,
                                                                                std::optional<QString> search,
                                                                                std::optional<QString> country) {
    std::vector<CoreHubProfile> none;
    // The wire order: page size, offset, country, search, city id.
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryList", [&] { return core_api::hubDirectoryList(limit, offset, country, search, cityId); }, none);
}

QCoro::Task<std::optional<CoreHubProfile>> NativeNetworkBackend::hubDirectoryGetProfile(QString nodeId) {
    std::optional<CoreHubProfile> none;
    // A placeholder id is turned away before the core is called; the skip is logged at debug level
    // without the id itself and gives the same nullopt as the fallback.
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetProfile skipped: placeholder nodeId");
        co_return none;
    }
    // The inner coroutine declares the optional as its result, so the core's answer is converted
    // to the same type as the fallback before orDefault sees it.
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryGetProfile",
        [&]() -> QCoro::Task<std::optional<CoreHubProfile>> { co_return co_await core_api::hubDirectoryGetProfile(nodeId); }, none);
}

// An empty vector stands for a placeholder id, a failed call and a catalog without entries alike.
// hubDirectoryGetCatalogDetailed answers an optional, which leaves room to tell a missing answer
// from an empty catalog.
QCoro::Task<std::vector<CoreCatalogEntry>> NativeNetworkBackend::hubDirectoryGetCatalog(QString nodeId) {
    std::vector<CoreCatalogEntry> none;
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetCatalog skipped: placeholder nodeId");
        co_return none;
    }
    co_return co_await ffi_rules::orDefault("hubDirectoryGetCatalog", [&] { return core_api::hubDirectoryGetCatalog(nodeId); }, none);
}

QCoro::Task<std::optional<CoreHubCatalogResult>> NativeNetworkBackend::hubDirectoryGetCatalogDetailed(QString nodeId) {
    std::optional<CoreHubCatalogResult> none;
    // Returns before any task is made, so a placeholder id never reaches the core.
    if (isPlaceholderNodeId(nodeId)) {
        qDebug().noquote() << QStringLiteral("FFI hubDirectoryGetCatalogDetailed skipped: placeholder");
        co_return none;
    }
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryGetCatalogDetailed",
        [&]() -> QCoro::Task<std::optional<CoreHubCatalogResult>> { co_return co_await core_api::hubDirectoryGetCatalogDetailed(nodeId); },
        none);
}

// The fallback is -1 and not 0, so that a sync which answers 0 is not mistaken for one that
// failed. Callers must check for the negative value before using the number.
QCoro::Task<int> NativeNetworkBackend::hubDirectorySyncCatalog() {
    co_return co_await ffi_rules::orDefault(
        "hubDirectorySyncCatalog", []() -> QCoro::Task<int> { co_return co_await core_api::hubDirectorySyncCatalog(); }, -1);
}

// A follow that fails has no record to return, so the error goes to the caller instead of being
// replaced by a default.
QCoro::Task<CoreHubFollow> NativeNetworkBackend::hubDirectoryFollow(QString nodeId) {
    co_return co_await ffi_rules::rethrow("hubDirectoryFollow", [&] { return core_api::hubDirectoryFollow(nodeId); });
}

// The action is passed to the core as given, with no check here of which words it accepts. An
// absent contact stays nullopt on the way, and nullopt as the result is also the fallback for a
// failure.
QCoro::Task<std::optional<CoreHubFollow>> NativeNetworkBackend::hubDirectoryResolveFollow(int followId, QString action,
                                                                                        std::optional<QString> encryptedContact) {
    std::optional<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault(
        "hubDirectoryResolveFollow",
        [&]() -> QCoro::Task<std::optional<CoreHubFollow>> {
            co_return co_await core_api::hubDirectoryResolveFollow(followId, action, encryptedContact);
        },
        none);
}

// The empty fallback makes a failed call look like having no pending requests, so an empty list
// should not be taken as proof that none are waiting.
QCoro::Task<std::vector<CoreHubFollow>> NativeNetworkBackend::hubDirectoryPendingRequests() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryPendingRequests", [] { return core_api::hubDirectoryPendingRequests(); }, none);
}

QCoro::Task<std::vector<CoreHubFollow>> NativeNetworkBackend::hubDirectoryListFollowing() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryListFollowing", [] { return core_api::hubDirectoryListFollowing(); }, none);
}

// The lenient form for callers that can live with an empty list after a failure;
// hubDirectoryReadFollowers makes the same core call but throws.
QCoro::Task<std::vector<CoreHubFollow>> NativeNetworkBackend::hubDirectoryListFollowers() {
    std::vector<CoreHubFollow> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryListFollowers", [] { return core_api::hubDirectoryListFollowers(); }, none);
}

// An empty vector from here means that the core listed no followers, because a failed call leaves
// as Unavailable. Use it where acting on a falsely empty list would do harm.
QCoro::Task<std::vector<CoreHubFollow>> NativeNetworkBackend::hubDirectoryReadFollowers() {
    try {
        co_return co_await core_api::hubDirectoryListFollowers();
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryListFollowers", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
}

// Unlike hubDirectoryGetProfile, this lets the caller tell a profile the hub does not have from a
// hub that could not answer. A placeholder id still gives nullopt, without a log line or a core
// call.
QCoro::Task<std::optional<CoreHubProfile>> NativeNetworkBackend::hubDirectoryReadProfile(QString nodeId) {
    if (isPlaceholderNodeId(nodeId)) co_return std::nullopt;
    try {
        co_return co_await core_api::hubDirectoryGetProfile(nodeId);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        // The kind is chosen by searching the core's text, case-sensitively: "Hub error 404"
        // anywhere in it gives NotFound, while "Hub error 500" gives Unavailable. If the core's
        // wording changes, this match has to change with it, or missing profiles will be reported
        // as Unavailable.
        throw BackendError(error.contains(QLatin1String("Hub error 404")) ? BackendError::Kind::NotFound : BackendError::Kind::Unavailable,
                           error);
    }
}

// Looks up many names with one core call. Ids the core returns no name for are absent from the
// hash, so callers should check for a key instead of expecting one for each id they asked about.
QCoro::Task<QHash<QString, QString>> NativeNetworkBackend::hubDirectoryReadNames(QStringList nodeIds) {
    QStringList asked;
    for (const QString& id : nodeIds) {
        // Drops empty, placeholder and repeated ids while keeping the first-seen order: "a", "",
        // "b", "a" becomes "a", "b". The contains check scans the list built so far, so the cost
        // grows with the square of the number of distinct ids.
        if (!id.isEmpty() && !isPlaceholderNodeId(id) && !asked.contains(id)) asked.append(id);
    }
    QHash<QString, QString> names;
    // With nothing left to ask, the empty hash is returned without calling the core, so such a
    // request cannot fail.
    if (asked.isEmpty()) co_return names;
    try {
        const QList<std::pair<QString, QString>> found = co_await core_api::hubDirectoryNames(asked);
        // Should an id come back twice, insert replaces the earlier name with the later one.
        for (const auto& [id, name] : found) names.insert(id, name);
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryNames", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
    co_return names;
}

// Sends the same arguments in the same core order as hubDirectoryList, but throws Unavailable on
// failure, so an empty page really is one. Change the argument order in both places together.
QCoro::Task<std::vector<CoreHubProfile>> NativeNetworkBackend::hubDirectoryReadList(std::optional<int64_t> cityId, int limit,
                                                                                    int offset, std::optional<QString> search,
                                                                                    std::optional<QString> country) {
    try {
        co_return co_await core_api::hubDirectoryList(limit, offset, country, search, cityId);
    } catch (...) {
        ffi_rules::logFailure("hubDirectoryList", std::current_exception());
        throw BackendError(BackendError::Kind::Unavailable, errorText(std::current_exception()));
    }
}

QCoro::Task<int> NativeNetworkBackend::hubDirectorySyncContacts(QList<int> followIds, QStringList encryptedContacts) {
    std::vector<int64_t> ids;
    ids.reserve(static_cast<size_t>(followIds.size()));
    // Widens each id to the 64-bit type the core takes, keeping the order of followIds; the
    // contacts are passed on as they came.
    for (const int id : followIds) ids.push_back(id);
    co_return co_await core_api::hubDirectorySyncContacts(ids, encryptedContacts);
}

// The borrow request calls that create, resolve or cancel have neither fallback nor handler, so
// the core's exception arrives unlogged and without being turned into a BackendError.
QCoro::Task<CoreHubBorrowRequest> NativeNetworkBackend::hubDirectoryCreateBorrowRequest(QString lenderNodeId, QString isbn,
                                                                                       QString bookTitle) {
    co_return co_await core_api::hubDirectoryCreateBorrowRequest(lenderNodeId, isbn, bookTitle);
}

QCoro::Task<CoreHubBorrowRequest> NativeNetworkBackend::hubDirectoryResolveBorrowRequest(int requestId, QString action) {
    co_return co_await core_api::hubDirectoryResolveBorrowRequest(requestId, action);
}

QCoro::Task<> NativeNetworkBackend::hubDirectoryCancelBorrowRequest(int requestId) {
    co_await core_api::hubDirectoryCancelBorrowRequest(requestId);
}

// The two borrow request lists fall back to an empty vector, unlike the operations above that
// change a request.
QCoro::Task<std::vector<CoreHubBorrowRequest>> NativeNetworkBackend::hubDirectoryIncomingBorrowRequests() {
    std::vector<CoreHubBorrowRequest> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryIncomingBorrowRequests",
                                            [] { return core_api::hubDirectoryIncomingBorrowRequests(); }, none);
}

QCoro::Task<std::vector<CoreHubBorrowRequest>> NativeNetworkBackend::hubDirectoryOutgoingBorrowRequests() {
    std::vector<CoreHubBorrowRequest> none;
    co_return co_await ffi_rules::orDefault("hubDirectoryOutgoingBorrowRequests",
                                            [] { return core_api::hubDirectoryOutgoingBorrowRequests(); }, none);
}

// Sealing and opening go through the FfiService reference, not the free core functions, so what a
// failure looks like is decided there.
QCoro::Task<QString> NativeNetworkBackend::sealBlob(QString recipientPublicKey, QString plaintext) {
    co_return co_await _core.sealBlob(std::move(recipientPublicKey), std::move(plaintext));
}

QCoro::Task<QString> NativeNetworkBackend::openBlob(QString sealed) { co_return co_await _core.openBlob(std::move(sealed)); }
