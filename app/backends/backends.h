#pragma once

// The backends of every domain, built once for the mode: the only place in the application
// that asks which mode it runs in. The application's set comes from create(), once per run,
// and start-up, the backup scheduler and the context all go through it; forMode() builds one
// over a client and a facade of the caller's. A domain adds its interface here (one accessor,
// one member) and one native and one HTTP implementation beside it; what differs per mode is a
// capability or a behaviour of those, set here, never the mode itself.

#include <functional>
#include <memory>

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

class AccountBackend;
class ApiService;
class BackupBackend;
class CatalogueBackend;
class CollectionsBackend;
class FfiService;
class GamesBackend;
class HubDirectoryBackend;
class LendingBackend;
class NotificationsBackend;
class PeerCatalogueBackend;
class PeerProfilesBackend;
class PeerRequestsBackend;
class PeerSyncBackend;
class PeersBackend;
class ProfileBackend;
class RelayBackend;
class SettingsBackend;
class StatisticsBackend;
struct HttpRequest;
struct HttpResponse;

class Backends final {
public:
    enum class Mode { Native, Http };

    // Sends one request to the core's HTTP API. Every request of the HTTP implementations goes
    // through here, so headers and retries are decided in one place (ApiService's clients).
    using Send = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;

    // What the application's set is built from.
    struct Setup {
        // The platform's start-up loaded the core into this process: the backends reach it
        // there. Otherwise they reach a core server at the environment's API_BASE_URL, else at
        // the default address.
        bool coreLoaded = false;
        QHash<QString, QString> environment;
    };
    // "ffi://local" for a loaded core, else the server's address as above.
    static QString baseUrlFor(const Setup& setup);
    // The application's set: a facade over the core and a core API client of its own (the
    // stored login's token, at baseUrlFor(), which is logged), and every backend over them. A
    // loaded core is marked initialised and starts reading the first screen's books ahead.
    static std::shared_ptr<Backends> create(Setup setup);

    // Native: the core in this process through `core`, its local server for what only it
    // offers. Http: the core server behind `api`'s main client. Both must outlive the backends.
    static std::unique_ptr<Backends> forMode(Mode mode, ApiService& api, FfiService& core);

    ~Backends();
    Backends(const Backends&) = delete;
    Backends& operator=(const Backends&) = delete;

    // True when the local server answers, restarting it when needed.
    using ServerCheck = std::function<QCoro::Task<bool>()>;
    // The check of the core's local server where the core runs in this process; null behind a
    // server, which is nothing of ours to watch.
    const ServerCheck& localServerCheck() const { return _localServerCheck; }
    // Closes the core's session, and with it its database, before the process ends; nothing
    // where the core runs behind a server. Fails with the core's error.
    QCoro::Task<> shutDownCore();
    // Whether the library lives in this process: its server, identity, local-network presence,
    // relay mailbox, name from the device and automatic backups are then this application's to
    // start. Behind a server they are the server's.
    bool hostsLibrary() const { return _hostsLibrary; }
    // Forgets a read-ahead of the books nobody took (nothing when none was made).
    void dropBooksReadAhead();

    // The core API client the backends send through.
    ApiService& api() { return *_api; }

    CatalogueBackend& catalogue() { return *_catalogue; }
    CollectionsBackend& collections() { return *_collections; }
    LendingBackend& lending() { return *_lending; }
    NotificationsBackend& notifications() { return *_notifications; }
    PeersBackend& peers() { return *_peers; }
    PeerRequestsBackend& peerRequests() { return *_peerRequests; }
    PeerSyncBackend& peerSync() { return *_peerSync; }
    RelayBackend& relay() { return *_relay; }
    HubDirectoryBackend& hubDirectory() { return *_hubDirectory; }
    PeerProfilesBackend& peerProfiles() { return *_peerProfiles; }
    PeerCatalogueBackend& peerCatalogues() { return *_peerCatalogues; }
    GamesBackend& games() { return *_games; }
    SettingsBackend& settings() { return *_settings; }
    ProfileBackend& profile() { return *_profile; }
    AccountBackend& account() { return *_account; }
    BackupBackend& backup() { return *_backup; }
    StatisticsBackend& statistics() { return *_statistics; }

private:
    Backends();

    // Only a created set owns these; they go after the backends that use them.
    std::shared_ptr<FfiService> _ownedCore;
    std::unique_ptr<ApiService> _ownedApi;
    ApiService* _api = nullptr;
    FfiService* _core = nullptr;
    bool _hostsLibrary = false;
    ServerCheck _localServerCheck;
    std::function<QCoro::Task<>()> _shutDownCore;
    std::unique_ptr<CatalogueBackend> _catalogue;
    std::unique_ptr<CollectionsBackend> _collections;
    std::unique_ptr<LendingBackend> _lending;
    std::unique_ptr<NotificationsBackend> _notifications;
    std::unique_ptr<PeersBackend> _peers;
    std::unique_ptr<PeerRequestsBackend> _peerRequests;
    std::unique_ptr<PeerSyncBackend> _peerSync;
    std::unique_ptr<RelayBackend> _relay;
    std::unique_ptr<HubDirectoryBackend> _hubDirectory;
    std::unique_ptr<PeerProfilesBackend> _peerProfiles;
    std::unique_ptr<PeerCatalogueBackend> _peerCatalogues;
    std::unique_ptr<GamesBackend> _games;
    std::unique_ptr<SettingsBackend> _settings;
    std::unique_ptr<ProfileBackend> _profile;
    std::unique_ptr<AccountBackend> _account;
    std::unique_ptr<BackupBackend> _backup;
    std::unique_ptr<StatisticsBackend> _statistics;
};
