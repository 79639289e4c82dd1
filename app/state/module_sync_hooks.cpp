#include "module_sync_hooks.h"

#include <QJsonDocument>

#include "services/api_service.h"
#include "services/auth_service.h"
#include "backends/backend_error.h"
#include "services/mdns_service.h"
#include "backends/backends.h"
#include "backends/collections_backend.h"
#include "backends/lending_backend.h"
#include "models/copy.h"
#include "models/loan.h"
#include "backends/network_backend.h"
#include "backends/profile_backend.h"
#include "backends/settings_backend.h"

namespace {

QCoro::Task<> sendProfile(ProfileBackend& profile, ProfileUpdate update) { co_await profile.updateProfile(std::move(update)); }

// A core that keeps no search sources (a core server) gives none, so the module list still goes
// out, without their flags: the server keeps the sources apart from it. A core that keeps them
// but cannot be read fails, which keeps a list that would drop their flags from being sent.
QCoro::Task<QList<std::pair<QString, bool>>> searchSources(SettingsBackend& settings) {
    bool kept = true;
    SearchSettings read;
    try {
        read = co_await settings.getSearchSettings();
    } catch (const BackendError& e) {
        if (e.kind() != BackendError::Kind::Unsupported) throw;
        kept = false;
    }
    if (!kept) co_return QList<std::pair<QString, bool>>{};
    co_return read.fallbackPreferences;
}

QCoro::Task<QString> libraryUuid() {
    AuthService auth;
    co_return co_await auth.getOrCreateLibraryUuid();
}

// Not a capturing lambda: the coroutine outlives no closure, and the status is no temporary of
// the awaited expression.
QCoro::Task<OpenLoanCounts> openLoanCounts(LendingBackend* lending) {
    OpenLoanCounts open;
    const QString active = QStringLiteral("active");
    const QList<Loan> lent = co_await lending->getLoans(active);
    open.lent = static_cast<int>(lent.size());
    const QList<Copy> borrowed = co_await lending->getBorrowedCopies();
    open.borrowed = static_cast<int>(borrowed.size());
    co_return open;
}

}  // namespace

ModuleSyncHooks moduleSyncHooksFor(Backends& backends) {
    ModuleSyncHooks hooks;
    ProfileBackend* profile = &backends.profile();
    hooks.sendEnabledModules = [profile](QStringList modules) -> QCoro::Task<> {
        ProfileUpdate update;
        update.enabledModules = modules;
        return sendProfile(*profile, std::move(update));
    };
    hooks.sendAvatarConfig = [profile](QJsonObject avatar) -> QCoro::Task<> {
        ProfileUpdate update;
        update.avatarConfigText = QString::fromUtf8(QJsonDocument(avatar).toJson(QJsonDocument::Compact));
        return sendProfile(*profile, std::move(update));
    };
    NetworkBackend* network = &backends.network();
    hooks.autoApproveAllPeers = [network]() -> QCoro::Task<> { co_await network->autoApproveAllPeers(); };
    hooks.getOrCreateLibraryUuid = libraryUuid;
    hooks.httpPort = [] { return ApiService::httpPort(); };
    SettingsBackend* settings = &backends.settings();
    CollectionsBackend* collections = &backends.collections();
    hooks.getSearchSettings = [settings] { return searchSources(*settings); };
    hooks.seedFavoritesCollection = [collections] { return collections->seedFavoritesCollection(); };
    LendingBackend* lending = &backends.lending();
    hooks.openLoans = [lending] { return openLoanCounts(lending); };
    hooks.updateLibraryName = [settings](QString name) { return settings->updateLibraryName(name); };
    // The switch announces without the identity keys; start-up announces with them.
    hooks.startAnnouncing = [](QString name, int port, QString libraryId) -> QCoro::Task<> {
        co_await MdnsService::startAnnouncing(std::move(name), port, std::move(libraryId));
    };
    hooks.startDiscovery = []() -> QCoro::Task<> { co_await MdnsService::startDiscovery(); };
    // Switching the network off ends the announcement as well as the browse.
    hooks.stopDiscovery = [] { return MdnsService::stop(); };
    hooks.announceUnderNewName = [](QString name) -> QCoro::Task<> { co_await MdnsService::announceUnderNewName(std::move(name)); };
    return hooks;
}
