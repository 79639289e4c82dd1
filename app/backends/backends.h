#pragma once

// The backends of every domain, built once for the mode by forMode(): the only place in the
// application that asks which mode it runs in. A domain adds its interface here (one
// accessor, one member) and one native and one HTTP implementation beside it.

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class AccountBackend;
class ApiService;
class BackupBackend;
class CatalogueBackend;
class CollectionsBackend;
class FfiService;
class GamesBackend;
class LendingBackend;
class NetworkBackend;
class NotificationsBackend;
class ProfileBackend;
class SettingsBackend;
struct HttpRequest;
struct HttpResponse;

class Backends final {
public:
    enum class Mode { Native, Http };

    // Sends one request to the core's HTTP API. Every request of the HTTP implementations goes
    // through here, so headers and retries are decided in one place (ApiService's clients).
    using Send = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;

    // Native: the core in this process through `core`, its local server for what only it
    // offers. Http: the core server behind `api`'s main client. Both must outlive the backends.
    static std::unique_ptr<Backends> forMode(Mode mode, ApiService& api, FfiService& core);

    ~Backends();
    Backends(const Backends&) = delete;
    Backends& operator=(const Backends&) = delete;

    // The core runs in this process: it has a local server to watch and a session to shut
    // down, reaches the peers itself, and has no users to sign in (HTTP mode signs in to its
    // server). What screens and the root decide on instead of the mode.
    bool coreInProcess() const { return _coreInProcess; }
    CatalogueBackend& catalogue() { return *_catalogue; }
    CollectionsBackend& collections() { return *_collections; }
    LendingBackend& lending() { return *_lending; }
    NotificationsBackend& notifications() { return *_notifications; }
    NetworkBackend& network() { return *_network; }
    GamesBackend& games() { return *_games; }
    SettingsBackend& settings() { return *_settings; }
    ProfileBackend& profile() { return *_profile; }
    AccountBackend& account() { return *_account; }
    BackupBackend& backup() { return *_backup; }

private:
    Backends();

    bool _coreInProcess = false;
    std::unique_ptr<CatalogueBackend> _catalogue;
    std::unique_ptr<CollectionsBackend> _collections;
    std::unique_ptr<LendingBackend> _lending;
    std::unique_ptr<NotificationsBackend> _notifications;
    std::unique_ptr<NetworkBackend> _network;
    std::unique_ptr<GamesBackend> _games;
    std::unique_ptr<SettingsBackend> _settings;
    std::unique_ptr<ProfileBackend> _profile;
    std::unique_ptr<AccountBackend> _account;
    std::unique_ptr<BackupBackend> _backup;
};
