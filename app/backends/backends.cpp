/*
 * Builds the full set of domain backends for one mode and wires them to their transport. create()
 * picks the mode from the setup, makes the core facade and the API client, lets forMode() build
 * the backends over them, and then gives the set ownership of both. In Http mode the requests go
 * to the core server, apart from a second sender the lending backend gets. In Native mode the
 * backends use the core directly, its local HTTP server, or both. The backends and hooks hold
 * plain references to the client and the facade, so those two must live longer than the set.
 */
#include "backends/backends.h"

#include <QDebug>

#include "backends/http_account_backend.h"
#include "backends/http_backup_backend.h"
#include "backends/http_catalogue_backend.h"
#include "backends/http_collections_backend.h"
#include "backends/http_games_backend.h"
#include "backends/statistics_backend.h"
#include "backends/http_lending_backend.h"
#include "backends/http_peer_requests_backend.h"
#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/http_peer_catalogue_backend.h"
#include "backends/http_settings_backend.h"
#include "backends/native_account_backend.h"
#include "backends/native_backup_backend.h"
#include "backends/http_notifications_backend.h"
#include "backends/http_profile_backend.h"
#include "backends/native_profile_backend.h"
#include "backends/profile_backend.h"
#include "backends/native_catalogue_backend.h"
#include "backends/native_collections_backend.h"
#include "backends/native_games_backend.h"
#include "backends/native_lending_backend.h"
#include "backends/native_hub_directory_backend.h"
#include "backends/native_peer_profiles_backend.h"
#include "backends/native_peers_backend.h"
#include "backends/native_relay_backend.h"
#include "backends/native_peer_catalogue_backend.h"
#include "backends/native_settings_backend.h"
#include "backends/native_notifications_backend.h"
#include "models/contact.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/core_session.h"
#include "services/ffi_service.h"
#include "utils/log_line.h"

namespace backends_factory {

// The core server the environment names; empty when it names none.
QString serverInEnvironment(const Backends::Setup& setup) { return setup.environment.value(QStringLiteral("API_BASE_URL")); }

// The AuthService lives in the coroutine's frame and so lasts until its getToken() has finished.
// The API client is given this function and not a token, so it can ask again after a new sign-in.
QCoro::Task<std::optional<QString>> storedToken() {
    AuthService auth;
    co_return co_await auth.getToken();
}

}  // namespace backends_factory

Backends::Backends() = default;

Backends::~Backends() = default;

QCoro::Task<> Backends::shutDownCore() {
    // The function is copied to a local so that it stays alive while the task is suspended. After
    // this line the object itself is no longer touched.
    const std::function<QCoro::Task<>()> shutDown = _shutDownCore;
    // Empty in Http mode, where forMode() does not set it: there is nothing to close.
    if (!shutDown) co_return;
    QCoro::Task<> closing = shutDown();
    co_await closing;
}

void Backends::dropBooksReadAhead() {
    if (_core) _core->dropBooksReadAhead();
}

QString Backends::baseUrlFor(const Setup& setup) {
    if (setup.coreLoaded) return QStringLiteral("ffi://local");
    const QString fromEnv = backends_factory::serverInEnvironment(setup);
    if (!fromEnv.isEmpty()) return fromEnv;
    return ApiService::defaultBaseUrl();
}

std::shared_ptr<Backends> Backends::create(Setup setup) {
    // Made in both modes, since forMode() takes a facade by reference either way; only in Native
    // mode is it marked initialised.
    auto core = std::make_shared<FfiService>();
    const Mode mode = setup.coreLoaded ? Mode::Native : Mode::Http;
    if (mode == Mode::Native) {
        core->markInitialized();
        // Read while the rest of start-up runs: the first screen is most often the book list.
        core->readBooksAhead();
    }
    const QString baseUrl = baseUrlFor(setup);
    if (mode == Mode::Native) {
        logLine(QStringLiteral("Using FFI mode for local database operations"));
    } else if (!backends_factory::serverInEnvironment(setup).isEmpty()) {
        logLine(QStringLiteral("Using API_BASE_URL from .env: ") + baseUrl);
    } else {
        logLine(QStringLiteral("Using Default Backend URL: ") + baseUrl);
    }
    // Receives the function storedToken itself, so no token is read at this point.
    auto api = std::make_unique<ApiService>(backends_factory::storedToken, baseUrl);
    std::unique_ptr<Backends> built = forMode(mode, *api, *core);
    // Moving the pointers does not move the objects, so the references that forMode() handed out
    // stay valid. The owners are declared before the backends in the class and are therefore
    // destroyed after them.
    built->_ownedCore = std::move(core);
    built->_ownedApi = std::move(api);
    return std::shared_ptr<Backends>(std::move(built));
}

std::unique_ptr<Backends> Backends::forMode(Mode mode, ApiService& api, FfiService& core) {
    // The constructor is private, which std::make_unique cannot reach; hence the plain new.
    std::unique_ptr<Backends> b(new Backends());
    b->_api = &api;
    b->_core = &core;
    b->_hostsLibrary = mode == Mode::Native;
    // The catalogue's first-run setup is the profile's, built below in either mode.
    Backends* built = b.get();
    // Looks the profile up when it is called, not now, so the catalogue can be built before the
    // profile exists. The raw pointer stays good because the set remains at its address when its
    // owning pointer is moved.
    const auto setupLibrary = [built](QString name) -> QCoro::Task<> { co_await built->profile().setup(name); };
    if (mode == Mode::Http) {
        // Holds the client by reference, and each backend gets a copy of this small function; all
        // of them share the one client.
        Send toServer = [&api](HttpRequest request) { return api.sendToCore(std::move(request)); };
        Send toLocal = [](HttpRequest request) { return ApiService::sendToLocalServer(std::move(request)); };
        // The first hook stays empty: the recovery of a library id from local contacts is set up
        // only for Native mode.
        b->_catalogue = std::make_unique<HttpCatalogueBackend>(toServer, HttpCatalogueBackend::Hooks{{}, setupLibrary});
        b->_collections = std::make_unique<HttpCollectionsBackend>(toServer);
        b->_lending = std::make_unique<HttpLendingBackend>(toServer, toLocal);
        b->_notifications = std::make_unique<HttpNotificationsBackend>(toServer);
        b->_peers = std::make_unique<HttpPeersBackend>(toServer);
        b->_peerRequests = std::make_unique<HttpPeerRequestsBackend>(toServer);
        // The same class serves both modes; only the sender and this flag differ, false here and
        // true with the local server.
        b->_peerSync = std::make_unique<HttpPeerSyncBackend>(toServer, /*bothWays=*/false);
        b->_relay = std::make_unique<HttpRelayBackend>(toServer);
        // The hub and the peers' profiles are the core's, which does not run here.
        b->_hubDirectory = std::make_unique<HubDirectoryBackend>();
        b->_peerProfiles = std::make_unique<PeerProfilesBackend>();
        b->_peerCatalogues = std::make_unique<HttpPeerCatalogueBackend>(toServer);
        b->_games = std::make_unique<HttpGamesBackend>(toServer);
        b->_settings = std::make_unique<HttpSettingsBackend>(toServer);
        // The address is asked for at each use and not copied once, so a later change in the
        // client is seen.
        b->_profile = std::make_unique<HttpProfileBackend>(toServer, [&api] { return api.baseUrl(); });
        b->_account = std::make_unique<HttpAccountBackend>(api);
        b->_backup = std::make_unique<HttpBackupBackend>(toServer);
        b->_statistics = std::make_unique<HttpStatisticsBackend>(toServer);
        return b;
    }
    Send toLocalServer = [](HttpRequest request) { return ApiService::sendToLocalServer(std::move(request)); };
    HttpCatalogueBackend::Hooks hooks;
    hooks.setupLibrary = setupLibrary;
    // A coroutine lambda reads its capture from the function object, so the hook must stay alive
    // until its task is done.
    hooks.recoverLibraryId = [&core]() -> QCoro::Task<std::optional<int>> {
        const QList<Contact> contacts = co_await core.getContacts();
        if (contacts.isEmpty()) co_return std::nullopt;
        // Only the first contact is asked. If it has no owner id, the result is empty even when a
        // later contact has one.
        const std::optional<int> id = contacts.first().libraryOwnerId();
        qInfo().noquote() << QStringLiteral("🔍 Recovered library_id %1 from local contacts")
                                 .arg(id ? QString::number(*id) : QStringLiteral("null"));
        co_return id;
    };
    // This check and the shutdown below are set in Native mode alone. In Http mode both stay
    // empty, and callers of localServerCheck() must test for that.
    b->_localServerCheck = [] { return ApiService::ensureServerRunning(); };
    b->_shutDownCore = []() -> QCoro::Task<> { co_await core_session::shutdownBackendFfi(); };
    // Wraps an HTTP catalogue aimed at the local server, so the native one can pass on what it
    // does not do through the core. Collections, lending and peer catalogues are paired in the
    // same way.
    b->_catalogue = std::make_unique<NativeCatalogueBackend>(core, std::make_unique<HttpCatalogueBackend>(toLocalServer, hooks));
    b->_collections = std::make_unique<NativeCollectionsBackend>(core, std::make_unique<HttpCollectionsBackend>(toLocalServer));
    b->_lending = std::make_unique<NativeLendingBackend>(core, std::make_unique<HttpLendingBackend>(toLocalServer));
    // The exports and the leaderboard refresh start the local server again when it is gone.
    Send toManagedLocalServer = [](HttpRequest request) { return ApiService::sendToManagedLocalServer(std::move(request)); };
    b->_games = std::make_unique<NativeGamesBackend>(core, toManagedLocalServer);
    b->_settings = std::make_unique<NativeSettingsBackend>(core);
    b->_profile = std::make_unique<NativeProfileBackend>(core);
    b->_account = std::make_unique<NativeAccountBackend>(core);
    b->_notifications = std::make_unique<NativeNotificationsBackend>(core);
    // Takes a sender and no core: peers, peer requests, peer sync and relay work through the local
    // server even in this mode.
    b->_peers = std::make_unique<NativePeersBackend>(toLocalServer);
    b->_peerRequests = std::make_unique<HttpPeerRequestsBackend>(toLocalServer);
    b->_peerSync = std::make_unique<HttpPeerSyncBackend>(toLocalServer, /*bothWays=*/true);
    b->_relay = std::make_unique<NativeRelayBackend>(toLocalServer);
    b->_hubDirectory = std::make_unique<NativeHubDirectoryBackend>(core);
    b->_peerProfiles = std::make_unique<NativePeerProfilesBackend>();
    b->_peerCatalogues = std::make_unique<NativePeerCatalogueBackend>(core, std::make_unique<HttpPeerCatalogueBackend>(toLocalServer));
    // Gets both senders, the plain one and the one that can restart the server, and the order of
    // the two arguments matters: they have the same type, so a swap would compile.
    b->_backup = std::make_unique<NativeBackupBackend>(core, toLocalServer, toManagedLocalServer);
    b->_statistics = std::make_unique<NativeStatisticsBackend>(core);
    return b;
}
