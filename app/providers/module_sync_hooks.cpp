#include "module_sync_hooks.h"

#include <QJsonArray>

#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "corewire/records/core_cover_metadata.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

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

QCoro::Task<QList<std::pair<QString, bool>>> searchSources() {
    const corewire::CoreSearchSettings settings = co_await FfiService::instance().getSearchSettings();
    QList<std::pair<QString, bool>> sources;
    for (const auto& [name, enabled] : settings.fallbackPreferences) sources.append({QString::fromStdString(name), enabled});
    co_return sources;
}

// The search sources live in the core, which HTTP mode does not load: failing here keeps the
// module list, which would drop their flags, from being sent.
QCoro::Task<QList<std::pair<QString, bool>>> noSearchSources() {
    throw StateError("Search settings are kept by the local core, which is not loaded in HTTP mode");
    co_return {};
}

QCoro::Task<QString> libraryUuid() {
    AuthService auth;
    co_return co_await auth.getOrCreateLibraryUuid();
}

}  // namespace

ModuleSyncHooks moduleSyncHooksFor(ApiService& api) {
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
    if (!api.useFfi()) {
        // Without the core the favourites seed and the core's copy of the library name are
        // skipped; the name stays in the preferences.
        hooks.getSearchSettings = noSearchSources;
        return hooks;
    }
    hooks.getSearchSettings = searchSources;
    hooks.seedFavoritesCollection = []() -> QCoro::Task<bool> { return FfiService::instance().seedFavoritesCollection(); };
    hooks.updateLibraryName = [](QString name) -> QCoro::Task<> { return FfiService::instance().updateLibraryName(name); };
    return hooks;
}
