// The directory hub where the core does not run in this process.

#include "backends/hub_directory_backend.h"

#include "backends/backend_error.h"

using corewire::CoreCatalogEntry;
using corewire::CoreDirectoryConfig;
using corewire::CoreHubBorrowRequest;
using corewire::CoreHubCatalogResult;
using corewire::CoreHubFollow;
using corewire::CoreHubProfile;

namespace hub_directory_backend {

// One text for both ways of failing: thrown by noHubHere, or handed out through `failure` by
// hubDirectoryImportWriteToken.
const QString kNoHubHere = QStringLiteral("The directory hub is reached through the local core, which HTTP mode does not load");

// Used by the calls whose result would otherwise pass for a success. The co_return after each call
// to it is never reached, but it makes the function a coroutine: the exception is then kept in the
// task and thrown where the task is awaited, not at the call itself.
[[noreturn]] void noHubHere() { throw BackendError(BackendError::Kind::Unsupported, kNoHubHere); }

}  // namespace hub_directory_backend

using hub_directory_backend::noHubHere;

QCoro::Task<std::optional<CoreDirectoryConfig>> HubDirectoryBackend::hubDirectoryGetConfig() { co_return std::nullopt; }
// Does not throw: having no hub here counts as having no registration, not as a failed read.
QCoro::Task<std::optional<CoreDirectoryConfig>> HubDirectoryBackend::hubDirectoryReadConfig() { co_return std::nullopt; }
QCoro::Task<int64_t> HubDirectoryBackend::hubDirectoryBookCount() { co_return 0; }
QCoro::Task<std::optional<QString>> HubDirectoryBackend::localX25519PublicKey() { co_return std::nullopt; }
QCoro::Task<CoreDirectoryConfig> HubDirectoryBackend::hubDirectoryRegister(corewire::CoreRegisterParams) {
    noHubHere();
    co_return {};
}
QCoro::Task<CoreDirectoryConfig> HubDirectoryBackend::hubDirectoryRecover(QString, QString) {
    noHubHere();
    co_return {};
}
// False says the purge did not succeed; no exception accompanies it.
QCoro::Task<bool> HubDirectoryBackend::hubDirectoryPurgeConfig() { co_return false; }
// `failure` may be null. Otherwise it must stay valid until this body has run, as the text is
// written through it.
QCoro::Task<bool> HubDirectoryBackend::hubDirectoryImportWriteToken(QString, QString, QString* failure) {
    if (failure) *failure = hub_directory_backend::kNoHubHere;
    co_return false;
}
QCoro::Task<std::optional<QString>> HubDirectoryBackend::hubDirectoryGetRecoveryCode() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> HubDirectoryBackend::hubDirectoryExportWriteToken() { co_return std::nullopt; }

QCoro::Task<std::vector<CoreHubProfile>> HubDirectoryBackend::hubDirectoryList(std::optional<int64_t>, int, int, std::optional<QString>,
                                                                               std::optional<QString>) {
    co_return {};
}
// Answers an empty page, whatever the filters, where an override would throw for an unreachable
// hub. A caller that must tell "no hub" from "empty directory" can ask hubDirectoryAvailable(),
// which is false for this base.
QCoro::Task<std::vector<CoreHubProfile>> HubDirectoryBackend::hubDirectoryReadList(std::optional<int64_t>, int, int,
                                                                                   std::optional<QString>, std::optional<QString>) {
    co_return {};
}
QCoro::Task<std::optional<CoreHubProfile>> HubDirectoryBackend::hubDirectoryGetProfile(QString) { co_return std::nullopt; }
QCoro::Task<std::optional<CoreHubProfile>> HubDirectoryBackend::hubDirectoryReadProfile(QString) { co_return std::nullopt; }
QCoro::Task<QHash<QString, QString>> HubDirectoryBackend::hubDirectoryReadNames(QStringList) { co_return QHash<QString, QString>(); }
QCoro::Task<std::vector<CoreCatalogEntry>> HubDirectoryBackend::hubDirectoryGetCatalog(QString) { co_return {}; }
QCoro::Task<std::optional<CoreHubCatalogResult>> HubDirectoryBackend::hubDirectoryGetCatalogDetailed(QString) { co_return std::nullopt; }
// -1 is the failure answer; 0 could be read as a push that succeeded with nothing to send.
QCoro::Task<int> HubDirectoryBackend::hubDirectorySyncCatalog() { co_return -1; }

// Throws, while hubDirectoryUnfollow reports its failure as false; callers need to handle the two
// differently.
QCoro::Task<CoreHubFollow> HubDirectoryBackend::hubDirectoryFollow(QString) {
    noHubHere();
    co_return {};
}
QCoro::Task<bool> HubDirectoryBackend::hubDirectoryUnfollow(QString) { co_return false; }
QCoro::Task<std::optional<CoreHubFollow>> HubDirectoryBackend::hubDirectoryResolveFollow(int, QString, std::optional<QString>) {
    co_return std::nullopt;
}
QCoro::Task<std::vector<CoreHubFollow>> HubDirectoryBackend::hubDirectoryPendingRequests() { co_return {}; }
QCoro::Task<std::vector<CoreHubFollow>> HubDirectoryBackend::hubDirectoryListFollowing() { co_return {}; }
QCoro::Task<std::vector<CoreHubFollow>> HubDirectoryBackend::hubDirectoryListFollowers() { co_return {}; }
QCoro::Task<std::vector<CoreHubFollow>> HubDirectoryBackend::hubDirectoryReadFollowers() { co_return {}; }
// Throws instead of answering 0, which would mean that the call worked and updated no follows.
QCoro::Task<int> HubDirectoryBackend::hubDirectorySyncContacts(QList<int>, QStringList) {
    noHubHere();
    co_return 0;
}
// An empty string must not come back from here: hubDirectorySyncContacts takes "" as the
// withdrawal of a card, so a failed sealing could be passed on as one.
QCoro::Task<QString> HubDirectoryBackend::sealBlob(QString, QString) {
    noHubHere();
    co_return {};
}
// Throws so that a card that cannot be opened is not mistaken for one with empty contents.
QCoro::Task<QString> HubDirectoryBackend::openBlob(QString) {
    noHubHere();
    co_return {};
}

// Creating, resolving and cancelling a request all throw, so none can seem to have reached a
// lender or borrower.
QCoro::Task<CoreHubBorrowRequest> HubDirectoryBackend::hubDirectoryCreateBorrowRequest(QString, QString, QString) {
    noHubHere();
    co_return {};
}
QCoro::Task<CoreHubBorrowRequest> HubDirectoryBackend::hubDirectoryResolveBorrowRequest(int, QString) {
    noHubHere();
    co_return {};
}
QCoro::Task<> HubDirectoryBackend::hubDirectoryCancelBorrowRequest(int) {
    noHubHere();
    // Returns nothing, yet is needed: without it this would be an ordinary function, and the
    // exception would leave the call before any task existed.
    co_return;
}
// Both request lists are plain reads, so they answer empty and a caller can show them without
// handling an error.
QCoro::Task<std::vector<CoreHubBorrowRequest>> HubDirectoryBackend::hubDirectoryIncomingBorrowRequests() { co_return {}; }
QCoro::Task<std::vector<CoreHubBorrowRequest>> HubDirectoryBackend::hubDirectoryOutgoingBorrowRequests() { co_return {}; }
