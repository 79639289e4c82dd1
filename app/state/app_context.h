#pragma once

// The application's shared state holders, one member each, declared in the order in which the
// root creates them: a holder may use the ones declared before it, and the language destroys
// them in the reverse order. Those marked "on first use" come into being when a screen first
// asks for them, so the work they start with (preference loads) waits until then. A subsystem
// adds its holder here, in its place, when it is built.

#include <functional>
#include <memory>

#include <QString>

class AccountSyncProvider;
class AudioProvider;
class AccountSyncScheduler;
class ApiService;
class AuthService;
class Backends;
class BackupScheduler;
class BookRefreshNotifier;
class BookRepository;
class CollectionRepository;
class ContactRepository;
class FavoritesProvider;
class HouseholdProvider;
class HubDirectoryProvider;
class LibraryNavigator;
class LibraryRecommendationProvider;
class MetadataFillProvider;
class CopyRepository;
class FlashMessageProvider;
struct GameHolders;
struct FlashHosts;
class LoanRepository;
class NotificationProvider;
class OperationLogProvider;
class OwnershipPreferenceProvider;
class PendingPeersProvider;
class AvatarSyncService;
class RelayPoller;
class SettingsSync;
class ShellNavigator;
class SortPreferenceProvider;
class SyncService;
class TagRepository;
class ThemeProvider;

// A holder made the first time it is asked for, then kept.
template <typename T>
class OnFirstUse final {
public:
    explicit OnFirstUse(std::function<std::unique_ptr<T>()> make) : _make(std::move(make)) {}
    T& get() {
        if (!_value) _value = _make();
        return *_value;
    }
    bool created() const { return _value != nullptr; }

private:
    std::function<std::unique_ptr<T>()> _make;
    std::unique_ptr<T> _value;
};

class AppContext final {
public:
    // What start-up hands over: the run's one set of backends (Backends::create), which its
    // steps and the backup scheduler already use, and the holders it made.
    struct Inputs {
        std::unique_ptr<BackupScheduler> backupScheduler;
        std::unique_ptr<ThemeProvider> settings;
        std::shared_ptr<Backends> backends;
    };

    explicit AppContext(Inputs inputs);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Null when start-up made none.
    BackupScheduler* backupScheduler() { return _backupScheduler.get(); }
    ThemeProvider& settings() { return *_settings; }
    BookRefreshNotifier& bookRefresh() { return *_bookRefresh; }
    AuthService& auth() { return *_auth; }
    // The client the backends send through.
    ApiService& api();
    // Every domain's backend, built for the mode (native or HTTP) once per run.
    Backends& backends() { return *_backends; }
    // Carries what a settings change must tell the core and the local network.
    SettingsSync& settingsSync() { return *_settingsSync; }
    BookRepository& books() { return *_books; }
    TagRepository& tags() { return *_tags; }
    ContactRepository& contacts() { return *_contacts; }
    CollectionRepository& collections() { return *_collections; }
    CopyRepository& copies() { return *_copies; }
    LoanRepository& loans() { return *_loans; }
    // What the flash messages read of holders built elsewhere, then the flash messages.
    FlashHosts& flashHosts() { return *_flashHosts; }
    FlashMessageProvider& flashes() { return *_flashes; }
    // The libraries asking to connect; it is the flash hosts' pending-peers host.
    PendingPeersProvider& pendingPeers() { return *_pendingPeers; }
    // Pulls a peer's avatar each time the core reports its profile changed (started in native mode).
    AvatarSyncService& avatarSync() { return *_avatarSync; }
    // The peers' sync with its back-off, and the relay mailbox poller (native mode only, else null).
    SyncService& sync() { return *_sync; }
    RelayPoller* relayPoller() { return _relayPoller.get(); }
    // The audiobook corner: the switch as it was at start-up, the connection, each book's versions.
    AudioProvider& audio() { return *_audio; }
    // The favourite book ids; empty and stale until a screen awaits its first load.
    FavoritesProvider& favorites() { return *_favorites; }
    HubDirectoryProvider& hubDirectory() { return *_hubDirectory; }
    // Completeness and metadata-fill runs; also the flash messages' metadata-fill host.
    MetadataFillProvider& metadataFill() { return *_metadataFill; }
    // The operation log viewer's state, the same for the whole run.
    OperationLogProvider& operationLog() { return *_operationLog; }
    // The notifications and the bell's count; its start (prune, reminders, count, polling) is
    // the root's background work.
    NotificationProvider& notifications() { return *_notifications; }
    // The multi-device account, and its background sync (which the root starts in native mode).
    AccountSyncProvider& accountSync() { return *_accountSync; }
    AccountSyncScheduler& accountSyncScheduler() { return *_accountSyncScheduler; }
    // The household's readers; also the flash messages' household host.
    HouseholdProvider& household() { return *_household; }
    // On first use.
    SortPreferenceProvider& sortPreferences();
    // Every suggestion of the run: the core's, the hub's and the curated lists', with dismissals.
    LibraryRecommendationProvider& recommendations();
    OwnershipPreferenceProvider& ownershipPreferences();
    // The three games' holders (hangman, memory, puzzle); on first use.
    GameHolders& games();

    // How screens leave for other routes: the router's, set by the root before the feature
    // modules are installed; both outlive the screens.
    struct Navigation {
        ShellNavigator* shell = nullptr;
        LibraryNavigator* library = nullptr;
    };
    void setNavigation(Navigation navigation) { _navigation = navigation; }
    ShellNavigator& shellNavigator() { return *_navigation.shell; }
    LibraryNavigator& libraryNavigator() { return *_navigation.library; }

    // Whether an on-first-use holder exists yet (tests).
    bool sortPreferencesCreated() const { return _sortPreferences.created(); }
    bool ownershipPreferencesCreated() const { return _ownershipPreferences.created(); }

private:
    std::unique_ptr<BackupScheduler> _backupScheduler;
    std::unique_ptr<ThemeProvider> _settings;
    std::unique_ptr<BookRefreshNotifier> _bookRefresh;
    std::unique_ptr<AuthService> _auth;
    std::shared_ptr<Backends> _backends;
    std::unique_ptr<SettingsSync> _settingsSync;
    std::unique_ptr<BookRepository> _books;
    std::unique_ptr<TagRepository> _tags;
    std::unique_ptr<ContactRepository> _contacts;
    std::unique_ptr<CollectionRepository> _collections;
    std::unique_ptr<CopyRepository> _copies;
    std::unique_ptr<LoanRepository> _loans;
    std::unique_ptr<FlashHosts> _flashHosts;
    std::unique_ptr<FlashMessageProvider> _flashes;
    PendingPeersProvider* _pendingPeers = nullptr;
    std::unique_ptr<AvatarSyncService> _avatarSync;
    std::unique_ptr<SyncService> _sync;
    std::unique_ptr<AudioProvider> _audio;
    std::unique_ptr<RelayPoller> _relayPoller;
    std::unique_ptr<FavoritesProvider> _favorites;
    std::unique_ptr<HubDirectoryProvider> _hubDirectory;
    // Owned by the flash hosts, which it serves.
    MetadataFillProvider* _metadataFill = nullptr;
    std::unique_ptr<OperationLogProvider> _operationLog;
    std::unique_ptr<NotificationProvider> _notifications;
    std::unique_ptr<AccountSyncProvider> _accountSync;
    std::unique_ptr<AccountSyncScheduler> _accountSyncScheduler;
    // Owned by the flash hosts, which it serves.
    HouseholdProvider* _household = nullptr;
    OnFirstUse<SortPreferenceProvider> _sortPreferences;
    OnFirstUse<OwnershipPreferenceProvider> _ownershipPreferences;
    OnFirstUse<GameHolders> _games;
    OnFirstUse<LibraryRecommendationProvider> _recommendations;
    Navigation _navigation;
};
