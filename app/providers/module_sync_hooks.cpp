#include "module_sync_hooks.h"

#include <QJsonArray>

#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "backends/backend_error.h"
#include "services/mdns_service.h"
#include "backends/backends.h"
#include "backends/collections_backend.h"
#include "backends/settings_backend.h"

namespace {

QCoro::Task<> sendProfile(ApiService& api, QJsonObject update) { co_await api.updateProfile(std::move(update)); }

QCoro::Task<> approveAllPeers(ApiService& api) {
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/peers/auto_approve_all");
    if (!api.useFfi()) {
        co_await api.mainClient().send(std::move(request));
        co_return;
    }
    HttpClient local({QStringLiteral("http://127.0.0.1:%1").arg(ApiService::httpPort())});
    co_await local.send(std::move(request));
}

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

}  // namespace

ModuleSyncHooks moduleSyncHooksFor(ApiService& api, Backends& backends) {
    ModuleSyncHooks hooks;
    ApiService* service = &api;
    hooks.sendEnabledModules = [service](QStringList modules) -> QCoro::Task<> {
        return sendProfile(*service, QJsonObject{{QStringLiteral("enabled_modules"), QJsonArray::fromStringList(modules)}});
    };
    hooks.sendAvatarConfig = [service](QJsonObject avatar) -> QCoro::Task<> {
        return sendProfile(*service, QJsonObject{{QStringLiteral("avatar_config"), avatar}});
    };
    hooks.autoApproveAllPeers = [service]() -> QCoro::Task<> { return approveAllPeers(*service); };
    hooks.getOrCreateLibraryUuid = libraryUuid;
    hooks.httpPort = [] { return ApiService::httpPort(); };
    SettingsBackend* settings = &backends.settings();
    CollectionsBackend* collections = &backends.collections();
    hooks.getSearchSettings = [settings] { return searchSources(*settings); };
    hooks.seedFavoritesCollection = [collections] { return collections->seedFavoritesCollection(); };
    hooks.updateLibraryName = [settings](QString name) { return settings->updateLibraryName(name); };
    // The switch announces without the identity keys; start-up announces with them.
    hooks.startAnnouncing = [](QString name, int port, QString libraryId) -> QCoro::Task<> {
        co_await MdnsService::startAnnouncing(std::move(name), port, std::move(libraryId));
    };
    hooks.startDiscovery = []() -> QCoro::Task<> { co_await MdnsService::startDiscovery(); };
    // Switching the network off ends the announcement as well as the browse.
    hooks.stopDiscovery = [] { return MdnsService::stop(); };
    return hooks;
}
