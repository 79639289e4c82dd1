#include "module_sync_hooks.h"

#include <QJsonArray>

#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "corewire/records/core_cover_metadata.h"
#include "services/ffi_service.h"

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

// Throws without the core (HTTP mode), so that the module list is then not sent.
QCoro::Task<QList<std::pair<QString, bool>>> searchSources() {
    const corewire::CoreSearchSettings settings = co_await FfiService::instance().getSearchSettings();
    QList<std::pair<QString, bool>> sources;
    for (const auto& [name, enabled] : settings.fallbackPreferences) sources.append({QString::fromStdString(name), enabled});
    co_return sources;
}

QCoro::Task<QString> libraryUuid() {
    AuthService auth;
    co_return co_await auth.getOrCreateLibraryUuid();
}

}  // namespace

ModuleSyncHooks moduleSyncHooksFor(ApiService& api) {
    ModuleSyncHooks hooks;
    ApiService* service = &api;
    hooks.getSearchSettings = searchSources;
    hooks.sendEnabledModules = [service](QStringList modules) -> QCoro::Task<> {
        return sendProfile(*service, QJsonObject{{QStringLiteral("enabled_modules"), QJsonArray::fromStringList(modules)}});
    };
    hooks.sendAvatarConfig = [service](QJsonObject avatar) -> QCoro::Task<> {
        return sendProfile(*service, QJsonObject{{QStringLiteral("avatar_config"), avatar}});
    };
    hooks.autoApproveAllPeers = [service]() -> QCoro::Task<> { return approveAllPeers(*service); };
    hooks.getOrCreateLibraryUuid = libraryUuid;
    hooks.httpPort = [] { return ApiService::httpPort(); };
    hooks.seedFavoritesCollection = []() -> QCoro::Task<bool> { return FfiService::instance().seedFavoritesCollection(); };
    hooks.updateLibraryName = [](QString name) -> QCoro::Task<> { return FfiService::instance().updateLibraryName(name); };
    return hooks;
}
