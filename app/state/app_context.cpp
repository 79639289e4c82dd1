/*
 * Builds the application's shared state over one set of backends and one settings object, then
 * wires the parts together. Repositories come first, then the providers and services that use
 * them, and last the links between providers, such as the account sync with its scheduler and the
 * hub directory with its city lookup and nudge source. Many parts keep references or raw pointers
 * to others held here, so the order of construction matters, and so does stopping the sync
 * scheduler before anything is torn down. Some providers are handed over as factories and reached
 * through get().
 */
#include "state/app_context.h"

#include "state/backup_scheduler.h"
#include "state/account_sync_links.h"
#include "state/account_sync_provider.h"
#include "state/account_sync_scheduler.h"
#include "backends/account_backend.h"
#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/catalogue_backend.h"
#include "backends/backend_error.h"
#include "backends/collections_backend.h"
#include "backends/lending_backend.h"
#include "backends/notifications_backend.h"
#include "backends/peers_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "data/repositories_impl/book_repository_impl.h"
#include "data/repositories_impl/collection_repository_impl.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "data/repositories_impl/copy_repository_impl.h"
#include "data/repositories_impl/loan_repository_impl.h"
#include "data/repositories_impl/tag_repository_impl.h"
#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/favorites_provider.h"
#include "state/household_provider.h"
#include "state/city_repository.h"
#include "state/hub_directory_provider.h"
#include "state/metadata_fill_provider.h"
#include "state/notification_provider.h"
#include "state/audiobook_provider.h"
#include "state/recommendation_provider.h"
#include "state/settings_sync.h"
#include "state/operation_log_provider.h"
#include "state/flash_hosts.h"
#include "state/hub_directory_flash_host.h"
#include "state/flash_message_provider.h"
#include "state/game_providers.h"
#include "backends/games_backend.h"
#include "state/ownership_preference_provider.h"
#include "state/avatar_sync_service.h"
#include "state/pending_peers_provider.h"
#include "state/sort_preference_provider.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/mdns_service.h"
#include "services/relay_poller.h"
#include "services/sync_service.h"
#include "utils/guarded_zone.h"

namespace {

// Used as a factory for providers that take only the preferences store. It calls load() before
// handing the provider over, so no caller gets one on which loading was never started.
template <typename Provider>
std::unique_ptr<Provider> loadedFromPreferences() {
    auto provider = std::make_unique<Provider>(PreferencesStore::instance());
    provider->load();
    return provider;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order of this list.
// Settings and backends must therefore be declared before the members built from them, since the
// initialisers below dereference both. The inputs are moved from, so later code has to use the
// members and not `inputs`.
AppContext::AppContext(Inputs inputs)
    : _backupScheduler(std::move(inputs.backupScheduler)),
      _settings(std::move(inputs.settings)),
      _bookRefresh(std::make_unique<BookRefreshNotifier>()),
      _auth(std::make_unique<AuthService>()),
      _backends(std::move(inputs.backends)),
      _settingsSync(std::make_unique<SettingsSync>(*_settings, *_backends)),
      _books(std::make_unique<BookRepositoryImpl>(_backends->catalogue())),
      _tags(std::make_unique<TagRepositoryImpl>(_backends->catalogue())),
      _contacts(std::make_unique<ContactRepositoryImpl>(_backends->lending())),
      _collections(std::make_unique<CollectionRepositoryImpl>(_backends->collections())),
      _copies(std::make_unique<CopyRepositoryImpl>(_backends->catalogue())),
      _loans(std::make_unique<LoanRepositoryImpl>(_backends->lending())),
      _flashHosts(FlashHosts::neutral()),
      _flashes(std::make_unique<FlashMessageProvider>(PreferencesStore::instance())),
      _sync(std::make_unique<SyncService>(
          _backends->peers(), _backends->peerSync(), [settings = _settings.get()] { return settings->networkDiscoveryEnabled(); }, &MdnsService::isUrlDiscovered)),
      _sortPreferences(loadedFromPreferences<SortPreferenceProvider>),
      _ownershipPreferences(loadedFromPreferences<OwnershipPreferenceProvider>),
      _games([this] { return std::make_unique<GameHolders>(_backends->games(), PreferencesStore::instance()); }),
      _recommendations([this] {
          // The factory captures `this` and reads the backends and the refresh notifier when it
          // runs, so both must still be in place at that moment.
          return std::make_unique<LibraryRecommendationProvider>(
              LibraryRecommendationProvider::Dependencies{.catalogue = &_backends->catalogue(), .bookRefresh = _bookRefresh.get()});
      }) {
    _audio = std::make_unique<AudioProvider>(PreferencesStore::instance());
    auto pendingPeers = std::make_unique<PendingPeersProvider>(_backends->peers(), &_backends->lending());
    // The flash hosts take ownership on the next line; the pointer kept here only observes.
    // Replacing the host's entry later would leave it dangling. The metadata fill and household
    // providers below are shared out in the same way.
    _pendingPeers = pendingPeers.get();
    _flashHosts->pendingPeers = std::move(pendingPeers);
    _avatarSync = std::make_unique<AvatarSyncService>(_backends->peerProfiles());
    // A server keeps up with its peers itself; here the application does.
    if (_backends->peers().reachesPeersItself()) {
        _avatarSync->start();
        // A constructor cannot wait for a coroutine, so the cleanup is spawned and may still be
        // running when construction ends.
        zone::spawn(_backends->peerCatalogues().cleanupStalePeerBooksCache());
        _relayPoller = std::make_unique<RelayPoller>(RelayPoller::pollThrough(_backends->relay()));
        _relayPoller->start();
    }
    _favorites = std::make_unique<FavoritesProvider>(*_collections, *_bookRefresh);
    _hubDirectory = std::make_unique<HubDirectoryProvider>(HubDirectoryBackends::of(*_backends), *_auth, &PreferencesStore::instance());
    // The adapter refers to the hub directory, which therefore has to be created first.
    _flashHosts->hub = std::make_unique<HubDirectoryFlashAdapter>(*_hubDirectory);
    auto metadataFill = std::make_unique<MetadataFillProvider>(_backends->backup());
    _metadataFill = metadataFill.get();
    _flashHosts->metadataFill = std::move(metadataFill);
    _accountSync = std::make_unique<AccountSyncProvider>(_backends->account());
    // The change mark is read from the backup backend through a raw pointer, on every poll of the
    // scheduler, so the backends must stay alive for as long as the poll timer can fire.
    BackupBackend* changes = &_backends->backup();
    // This only creates the scheduler and connects it to the provider. Its timers start in
    // initialize(), which is not called here; until then an enrolment starts no sync, because
    // tick() returns while the core is not known to be capable.
    _accountSyncScheduler =
        AccountSyncScheduler::production(*_accountSync, [changes] { return changes->latestUserDataChangeAt(); });
    // Takes the account provider, the settings and the hub directory together, so it has to come
    // after all three exist.
    account_sync_links::follow(*_accountSync, _settings.get(), _hubDirectory.get());
    auto household = std::make_unique<HouseholdProvider>(_backends->account(), PreferencesStore::instance());
    _household = household.get();
    _flashHosts->household = std::move(household);
    zone::spawn(_household->load());
    // Gives the country of a city id, or nothing when the repository has no such city. It captures
    // nothing from this context and goes through the shared repository.
    _hubDirectory->location().setCityLookup([](int64_t cityId) -> QCoro::Task<std::optional<QString>> {
        const std::optional<CityRecord> city = co_await CityRepository::shared().lookupById(cityId);
        if (!city) co_return std::nullopt;
        co_return city->country;
    });
    // Captures the lending backend by pointer, not the context, so it relies on the backends
    // outliving any use the publishing part makes of it. Both callbacks are moved on to the
    // subscription, whose result is returned to the caller.
    _hubDirectory->publishing().setNudgeSource([lending = &_backends->lending()](std::function<void()> onNudge,
                                                                     std::function<void(QString)> onError) {
        return lending->subscribeRelayNudges(std::move(onNudge), std::move(onError));
    });
    _operationLog = std::make_unique<OperationLogProvider>(_backends->notifications());
    _notifications = std::make_unique<NotificationProvider>(_backends->notifications(), _backends->lending(),
                                                            PreferencesStore::instance());
}

AppContext::~AppContext() {
    // The body runs before any member is destroyed, so the periodic and change timers are stopped
    // while the provider and backends they reach still exist. The scheduler's own destructor calls
    // dispose() again and finds nothing left to stop.
    if (_accountSyncScheduler) _accountSyncScheduler->dispose();
}

ApiService& AppContext::api() { return _backends->api(); }

SortPreferenceProvider& AppContext::sortPreferences() { return _sortPreferences.get(); }

LibraryRecommendationProvider& AppContext::recommendations() { return _recommendations.get(); }
OwnershipPreferenceProvider& AppContext::ownershipPreferences() { return _ownershipPreferences.get(); }
GameHolders& AppContext::games() { return _games.get(); }
