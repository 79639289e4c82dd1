#pragma once

// The directory state holder: this library's registration at the directory hub (absent while
// unregistered), made silently at start-up, the recovery from a refused registration with its
// cool-down, the relay credentials published with it, the catalogue push with its "catalogue
// changed" mark, the debounced push and its keep-alive, the published name and location with
// the pushes deferred to the next start-up, the own contact card with its audience, sealed for
// each follower allowed to see it, the borrow requests exchanged through the hub, and the
// follows of the paired peers. Created once at the application root.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include <QHash>

#include "models/avatar_config.h"
#include "models/contact_audience.h"
#include "models/contact_card.h"
#include "models/directory_config.h"
#include "models/hub_follow.h"
#include "models/hub_profile.h"
#include "models/peer.h"
#include "services/device_service.h"

class AuthService;
class NetworkBackend;
template <typename T>
class SharedOutcome;
class PreferencesStore;
class RelayNudgeSubscription;

// What a directory listing asks for.
struct HubDirectoryQuery {
    std::optional<QString> search;
    // Not given: the previous filter stays.
    std::optional<QString> country;
    std::optional<int64_t> cityId;
    bool clearLocationFilter = false;
};

class HubDirectoryProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectoryProvider)

public:
    // The preferences hold the last push time; unset: the application's store.
    HubDirectoryProvider(NetworkBackend& network, AuthService& auth, PreferencesStore* preferences = nullptr,
                         QObject* parent = nullptr);
    ~HubDirectoryProvider() override;

    // True for the error text of a registration the hub refused; the relay publishing stops
    // retrying on it too.
    static bool isHubRefusal(const QString& error);

    // Whether the directory can be reached: through the core in this process only.
    bool available() const;
    // Loads the hub borrow requests received and sent side by side, then gives their ISBNs
    // (received first, hidden requests left out).
    QCoro::Task<QStringList> borrowRequestIsbns();

    // The user's choice to take part in the directory ("hub_directory_enabled", off unless set).
    bool hubEnabled() const;
    // Whether the user chose to reach the hub at all: the directory switched on, "Reachable from
    // anywhere" turned on, or the library listed. Until then nothing about the library is sent
    // to the hub by itself.
    bool participationChosen() const;

    // ---- Borrowing from the directory's libraries ----
    // True once the core created the hub borrow request; a failure is logged and thrown again.
    QCoro::Task<bool> createBorrowRequest(QString lenderNodeId, QString isbn, std::optional<QString> bookTitle);
    // The outgoing hub borrow requests; none when they cannot be read.
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> outgoingBorrowRequests();
    // Whether the node is one of the accepted paired peers (never this library itself); false
    // when the peers cannot be read.
    QCoro::Task<bool> isPairedPeer(QString nodeId);
    // Reloads the follows made by this library, then gives the one of that node; none when
    // there is none or the list cannot be read.
    QCoro::Task<std::optional<HubFollow>> followFor(QString nodeId);
    // The plain text of a card sealed for this library; none when it cannot be opened (logged).
    QCoro::Task<std::optional<QString>> openContact(QString sealed);

    const std::optional<DirectoryConfig>& config() const { return _config; }
    bool isRegistered() const { return _config.has_value(); }
    bool isLoading() const { return _isLoading; }
    // The last registration or read failure, for the screen that started it.
    const std::optional<QString>& error() const { return _error; }
    // Why the write credential kept in the secure store could not bring the registration back
    // (the hub refused it as forged or revoked, or could not be reached), for the user to see;
    // nothing after a load that needed none or that succeeded. Never holds the credential.
    const std::optional<QString>& credentialError() const { return _credentialError; }
    bool catalogDirty() const { return _catalogDirty; }
    const std::optional<QDateTime>& lastCatalogPush() const { return _lastCatalogPush; }

    // ---- Registration and recovery (hub_directory_registration.cpp) ----
    bool onboardingSeen() const { return _onboardingSeen; }
    // Reads "hub_directory_enabled" and "hub_directory_onboarding_seen".
    void loadHubEnabled();
    void setHubEnabled(bool enabled);
    void markDirectoryOnboardingSeen();
    // Reads the core's registration; when the core has none, gives the core the write
    // credential kept in the secure store and reads again. A failed read keeps the held
    // registration and is kept as the error. Copies a recovery code the secure store lacks.
    QCoro::Task<> loadConfig();
    // Takes up the registration the core was given by its account (another device's): held as
    // this library's, its credentials copied into the secure store over this device's own.
    QCoro::Task<> takeAccountRegistration();
    // Registers (or updates) with `params`; absent device fields and the avatar are filled in.
    // A refusal ("Hub error 401:") at the first failure: the recovery code (the core's, else the
    // secure store's), then a fresh registration after a purge; later refusals only count
    // towards the cool-down. False when it ends unregistered or refused.
    QCoro::Task<bool> registerLibrary(corewire::CoreRegisterParams params);
    // Registered afterwards; outside a 401 cool-down and once taking part was chosen, registers
    // silently (unlisted) when needed.
    QCoro::Task<bool> ensureRegistered();
    // Lists the library in the directory, publishes its catalogue and listens to its relay.
    QCoro::Task<bool> enableAndPublish(QString displayName, std::optional<QString> country);
    // Re-registers so that the hub has the current encryption key (directory switched on only).
    QCoro::Task<> ensureKeysPublished(QString displayName);
    // The start-up sequence: registration, relay credentials, pending pushes, the city, then
    // the catalogue, the nudges and the paired peers' follows started without waiting. Only the
    // local reads run until taking part was chosen.
    QCoro::Task<> initAndSyncCatalog();
    bool initRunning() const { return _initRunning; }
    // Three groups of four for a 12-character code, else the cleaned text.
    static QString formatRecoveryCode(const QString& code);
    int consecutive401Failures() const { return _consecutive401Failures; }
    bool inRefusalCooldown() const;
    // The name this library goes by in the directory when no other is given.
    QString defaultLibraryName() const;
    // 1, 5, then 15 minutes between silent registrations after refused recoveries.
    static constexpr int kRefusalCooldownMinutes[3] = {1, 5, 15};

    // ---- Relay credentials and catalogue publishing ----
    // Pushes the catalogue: the number of ISBNs pushed, 0 when unregistered or unlisted (an
    // unlisted library publishes no catalogue), -1 on failure. A push of 0 or more clears the
    // mark and notes the time; -1 keeps the mark.
    QCoro::Task<int> syncCatalog();
    // Marks the catalogue changed and (re)starts the debounce, so a burst of changes ends in
    // one push after the last of them.
    void markCatalogDirty();
    // When registered and taking part was chosen: publishes the relay credentials not yet
    // accepted in this run (at most every 90 seconds), then pushes the catalogue when marked, or
    // when the hub's copy has not been refreshed for four days (a keep-alive, so the hub does
    // not drop a quiet library).
    QCoro::Task<> syncCatalogIfDirty();
    // What a screen that changed a book does: the mark, then the check started without waiting.
    void markCatalogDirtyAndSync();
    // Registers again with the relay credentials (setting up the local relay when there are
    // none): up to 3 tries 5 seconds apart, stopping on a refusal.
    QCoro::Task<> ensureRelayPublished();
    bool relayPublished() const { return _relayPublished; }
    const std::optional<QDateTime>& lastRelayPublishAttempt() const { return _lastRelayPublishAttempt; }
    bool subscribedToNudges() const { return _nudges != nullptr; }

    // For the tests: the debounce, the clock and the wait between relay tries.
    void setCatalogDebounceMs(int ms) { _catalogTimer.setInterval(ms); }
    void setClock(std::function<QDateTime()> now) { _now = std::move(now); }
    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    void setWait(Wait wait) { _wait = std::move(wait); }
    void setDeviceService(DeviceService device) { _device = std::move(device); }
    static constexpr int kCatalogDebounceMs = 5000;
    static constexpr qint64 kCatalogKeepAliveSeconds = 345600;
    static constexpr qint64 kRelayRetryGapSeconds = 90;
    static constexpr int kRelayPublishTries = 3;
    static constexpr std::chrono::milliseconds kRelayRetryWait{5000};

    // The core's relay nudges; unset: none are listened to.
    using NudgeSource = std::function<std::unique_ptr<RelayNudgeSubscription>(std::function<void()>, std::function<void(QString)>)>;
    void setNudgeSource(NudgeSource source) { _nudgeSource = std::move(source); }

    // ---- Location, display name and deferred pushes (hub_directory_location.cpp) ----
    std::optional<int64_t> localCityId() const { return _localCityId; }
    const std::optional<QString>& localCityCountry() const { return _localCityCountry; }
    bool shareCity() const { return _shareCity; }
    const QString& website() const { return _website; }
    // A city's country when only its id is known; unset: none is found.
    using CityLookup = std::function<QCoro::Task<std::optional<QString>>(int64_t)>;
    void setCityLookup(CityLookup lookup) { _cityLookup = std::move(lookup); }
    // Each pushes at once when registered; otherwise, or when the push fails, the value waits
    // in the preferences for the next start-up. True when pushed now.
    QCoro::Task<bool> syncDisplayName(QString name);
    QCoro::Task<bool> syncLocationCountry(QString country);
    // No city withdraws the published one.
    QCoro::Task<bool> syncLocationCityId(std::optional<int64_t> cityId, std::optional<QString> country = std::nullopt);
    void setLocalCityId(std::optional<int64_t> cityId, std::optional<QString> country = std::nullopt);
    void loadLocalCityId();
    void loadShareCity();
    void loadWebsite();
    void setShareCity(bool share);
    void setWebsite(const QString& website);
    QCoro::Task<> clearCity();
    // Clears the city when the country changes under it.
    bool dropCityForCountryChange(const QString& country);
    // Start-up steps: the hub's city on a device without one (asked once), and the repair of a
    // published city whose country disagrees.
    QCoro::Task<bool> adoptHubCityIfLocalEmpty();
    QCoro::Task<bool> ensureLocationCityCountryConsistency();
    // The upper-case two-letter code, or none.
    static std::optional<QString> sanitizeCountryCode(const QString& country);

    // ---- Directory listing and names (hub_directory_listing.cpp) ----
    // The loaded entries in the hub's order, this library's own left out.
    const QList<HubProfile>& directory() const { return _directory; }
    bool isLoadingDirectory() const { return _isLoadingDirectory; }
    // The last page was full; true before the first fetch.
    bool hasMoreDirectory() const { return _hasMoreDirectory; }
    const std::optional<QString>& directoryError() const { return _directoryError; }
    const std::optional<QString>& directorySearch() const { return _directorySearch; }
    const std::optional<QString>& directoryCountry() const { return _directoryCountry; }
    std::optional<int64_t> directoryCityId() const { return _directoryCityId; }
    const QList<HubProfile>& sameCityHighlight() const { return _sameCityHighlight; }
    bool sameCityHasMore() const { return _sameCityHasMore; }
    using DirectoryQuery = HubDirectoryQuery;
    // Starts a new listing with these filters and fetches its first page. A page that arrives
    // after a newer listing started is dropped.
    QCoro::Task<> loadDirectory(DirectoryQuery query = {});
    // The next page, when one may exist and none is being fetched.
    QCoro::Task<> loadMoreDirectory();
    QCoro::Task<> loadSameCityHighlight();
    bool shouldShowSameCityBanner() const;
    std::optional<int> sameCityCount() const;
    std::optional<QString> sameCityCountryHint() const;
    // The user's name for the node, else the hub's, else a loaded entry's.
    std::optional<QString> displayNameFor(const QString& nodeId) const;
    std::optional<AvatarConfig> avatarConfigFor(const QString& nodeId) const;
    std::optional<QString> customFollowName(const QString& nodeId) const;
    // Fetches the node's profile into the caches; a node the hub does not know is not asked
    // for again within the hour.
    QCoro::Task<> refreshName(QString nodeId);
    // Empties the name and avatar caches and the not-found marks, without notifying.
    void invalidateNameCache();
    // Reads "hub_follow_custom_names".
    QCoro::Task<> loadCustomFollowNames();
    static constexpr int kDirectoryPageSize = 20;
    static constexpr int kSameCityRequest = 11;
    static constexpr int kSameCityKept = 10;
    static constexpr qint64 kNotFoundSeconds = 3600;

    // ---- Follows and paired peers (hub_directory_follows.cpp) ----
    // Follows made by this library, follows of it, and requests waiting for its decision.
    const QList<HubFollow>& following() const { return _following; }
    // The libraries following this one, as last loaded.
    const QList<HubFollow>& followers() const { return _followers; }
    const QList<HubFollow>& pendingRequests() const { return _pendingRequests; }
    // Registers silently first when needed. False on failure, with actionError set.
    QCoro::Task<bool> follow(QString nodeId);
    QCoro::Task<bool> unfollow(QString nodeId);
    // `action` "approve", "reject" or "block", as the hub takes it.
    QCoro::Task<bool> resolveFollow(int64_t followId, QString action, std::optional<QString> encryptedContact = std::nullopt);
    bool isResolvingFollow(int64_t followId) const { return isBusy(QStringLiteral("resolve_") + QString::number(followId)); }
    // Each replaces its list (empty when the hub cannot be asked) and notifies.
    QCoro::Task<> loadFollowing();
    QCoro::Task<> loadFollowers();
    QCoro::Task<> loadPendingRequests();
    // Look-ups in the lists as loaded.
    std::optional<HubFollow> loadedFollowFor(const QString& nodeId) const;
    std::optional<QString> followStatusFor(const QString& nodeId) const;
    bool hasIncomingFollowRequestFrom(const QString& nodeId) const;
    // Ends a direct pairing (the local server's peer id), forgets the follow of the node here
    // and reconciles, which withdraws the card where the audience needs the pairing.
    QCoro::Task<bool> removePairing(QString nodeId, int peerId);
    // When registered and no reconciliation runs: projects the card when the set of paired
    // peers changed, follows the paired peers not followed yet and approves their pending
    // requests with the card sealed for them where the audience allows.
    QCoro::Task<> reconcilePairedPeerFollows(bool refreshLists = true);
    bool reconciling() const { return _reconciling; }
    // The text of the last failed follow, unfollow, resolve or hub borrow action; cleared when
    // such an action starts.
    const std::optional<QString>& actionError() const { return _actionError; }
    const std::optional<QString>& lastError() const { return _actionError; }
    // Whether an action runs under `key`: a node id, "resolve_" and a follow id, or a borrow
    // request's borrowBusyKey.
    bool isBusy(const QString& key) const { return _busy.contains(key); }

    // The library UUIDs of the accepted peers; none when the peer list cannot be read. Unset:
    // the network's peer list.
    using PairedPeerIds = std::function<QCoro::Task<std::optional<QSet<QString>>>()>;
    void setPairedPeerIds(PairedPeerIds source) { _pairedPeerIds = std::move(source); }
    // The UUIDs of a peer list: accepted (a missing status counts so) and real, never the
    // library's own.
    static QSet<QString> pairedPeerIdsOf(const QList<Peer>& peers, const QString& ownNodeId);

    // ---- The own contact card and its audience (hub_directory_contact.cpp) ----
    const ContactCard& contactCard() const { return _contactCard; }
    const ContactAudience& contactAudience() const { return _contactAudience; }
    // Reads the stored card and audience; without a stored audience, paired peers are in it,
    // and directory followers when a card is stored, and that is stored.
    QCoro::Task<> loadContactInfo();
    // Cleans and stores the card, and projects it once no change followed for the debounce.
    void setContactCard(const ContactCard& card);
    // Each replaces its part of the card and calls setContactCard.
    void setContactEmail(const QString& email);
    void setContactPhone(const QString& phone);
    void setContactNote(const QString& note);
    // Stores the audience and projects at once, in place of a waiting projection.
    QCoro::Task<> setContactAudience(ContactAudience audience);
    // Seals the card for every active follower the audience includes and withdraws it from
    // the others that hold one. At most one projection runs and one waits behind it; callers
    // that arrive meanwhile share the waiting one. True when it completed; false when the
    // pairings or the followers could not be read, or the hub refused (logged).
    QCoro::Task<bool> syncContactToFollowers(std::optional<QSet<QString>> pairedUuids = std::nullopt);
    // The card sealed for a follower's key; none without a card or key, or on failure.
    QCoro::Task<std::optional<QString>> sealContactFor(QString publicKey);
    // The card sealed for a follow being approved, when the audience includes the follower.
    QCoro::Task<std::optional<QString>> contactBlobForApproval(HubFollow follow,
                                                               std::optional<QSet<QString>> pairedUuids = std::nullopt);
    // The card that library sealed for this one on the loaded follow of it; none when there
    // is none or it does not open.
    QCoro::Task<std::optional<ContactCard>> loadContactCardFor(QString nodeId);
    bool contactPublishPending() const { return _contactTimer.isActive(); }
    // Registered, the own card without e-mail, phone and note, and paired peers in its audience.
    bool shouldInviteContactCard() const;

    // For the tests: the contact card's debounce.
    void setContactDebounceMs(int ms) { _contactTimer.setInterval(ms); }
    static constexpr int kContactDebounceMs = 3000;

    // ---- Borrow requests through the hub (hub_directory_requests.cpp) ----
    using HubBorrowRequest = corewire::CoreHubBorrowRequest;
    // The loaded requests in loaded order, without those hidden on this device.
    QList<HubBorrowRequest> incomingHubRequests() const;
    QList<HubBorrowRequest> outgoingHubRequests() const;
    QCoro::Task<> loadIncomingHubRequests();
    QCoro::Task<> loadOutgoingHubRequests();
    static QString borrowBusyKey(int64_t requestId);
    // `action` "accept" or "reject"; reloads the received list. False on failure, with
    // actionError set.
    QCoro::Task<bool> resolveHubBorrowRequest(int64_t requestId, QString action);
    // Withdraws a request sent; reloads the sent list. False when the hub refused, with
    // actionError set and the request left listed: hiding it on this device is the caller's
    // choice (dismissHubRequest), since the lender would still see it.
    QCoro::Task<bool> cancelHubBorrowRequest(int64_t requestId);
    // Hides the request on this device; the hub keeps it.
    void dismissHubRequest(int64_t requestId);
    // What a relay nudge does: replaces the received list, notifying only when it was read.
    QCoro::Task<> silentRefreshIncomingBorrow();

signals:
    void changed();
    // A projection of the contact card ended, with its report.
    void contactSynced(bool completed);

private:
    struct RelayCredentials {
        std::optional<QString> relayUrl, mailboxId;
    };
    struct CurrentLocation {
        std::optional<QString> country;
        std::optional<int64_t> cityId;
    };
    // Keeps the registration, resets the refusal state and copies the credentials into the
    // secure store.
    QCoro::Task<> adopt(corewire::CoreDirectoryConfig config);
    QCoro::Task<bool> recoverAfterRefusal(corewire::CoreRegisterParams params);
    QCoro::Task<bool> backUpWriteToken();
    QCoro::Task<> backUpRecoveryCode();
    QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> recoverFromSecureStore();
    QCoro::Task<bool> silentRegistration();
    // The parameters every registration shares: node id, name, listing values of the held
    // registration, book count, key, relay and the current location.
    QCoro::Task<corewire::CoreRegisterParams> registrationFromConfig(QString displayName);
    void finishRegistering();
    QCoro::Task<RelayCredentials> relayCredentials();
    QCoro::Task<bool> ensureLocalRelaySetup();
    void subscribeNudgeStream();
    QCoro::Task<> onNudgeEvent();
    CurrentLocation currentLocation() const;
    QCoro::Task<std::optional<QString>> resolveCityCountry(std::optional<int64_t> cityId, std::optional<QString> country);
    QCoro::Task<bool> pushRegistration(corewire::CoreRegisterParams params);
    QCoro::Task<bool> pushDisplayName(QString name);
    QCoro::Task<bool> pushCountry(QString country);
    QCoro::Task<bool> pushCity(std::optional<int64_t> cityId, std::optional<QString> country);
    void storePendingCity(std::optional<int64_t> cityId, const std::optional<QString>& country);
    void recordLastPushedCity(std::optional<int64_t> cityId, const std::optional<QString>& country);
    QCoro::Task<> replayPendingPushes();
    bool isHubCatalogStale() const;
    void recordCatalogPush();
    PreferencesStore& preferences() const;
    QCoro::Task<bool> ensureConfigRead();
    void storeContactCard(const ContactCard& card);
    const ContactCard& storedContactCard();
    void readContactInfo();
    // Listing and names.
    QCoro::Task<> fetchNextPage();
    QList<HubProfile> withoutOwnEntry(const std::vector<corewire::CoreHubProfile>& profiles) const;
    bool hasLiveNotFoundMark(const QString& nodeId) const;
    void cacheProfile(const corewire::CoreHubProfile& profile);
    // `caller` names the asking path in the log line of a failure.
    QCoro::Task<> lookUpName(QString nodeId, QString caller);
    void resolveNames(const QStringList& nodeIds);
    // Follows and the contact card.
    QCoro::Task<std::optional<QSet<QString>>> readPairedUuids();
    std::shared_ptr<SharedOutcome<bool>> startProjection(std::optional<QSet<QString>> pairedUuids);
    QCoro::Task<> runProjection(std::shared_ptr<SharedOutcome<bool>> outcome, std::optional<QSet<QString>> pairedUuids);
    QCoro::Task<bool> projectContactOnce(std::optional<QSet<QString>> pairedUuids);
    QCoro::Task<> syncContactInBackground();

    NetworkBackend& _network;
    AuthService& _auth;
    DeviceService _device;
    std::optional<DirectoryConfig> _config;
    std::optional<QString> _credentialError;
    bool _isLoading = false;
    std::optional<QString> _error;
    bool _onboardingSeen = true;
    int _consecutive401Failures = 0;
    std::optional<QDateTime> _last401At;
    bool _pendingWriteTokenBackup = false;
    bool _keychainRecovery = false;
    bool _initRunning = false;
    bool _relayPublished = false;
    std::optional<QDateTime> _lastRelayPublishAttempt;
    Wait _wait;
    NudgeSource _nudgeSource;
    std::unique_ptr<RelayNudgeSubscription> _nudges;
    CityLookup _cityLookup;
    std::optional<int64_t> _localCityId;
    std::optional<QString> _localCityCountry;
    bool _shareCity = false;
    QString _website;
    PreferencesStore* _preferences = nullptr;
    // True at construction, so the first opportunity pushes.
    bool _catalogDirty = true;
    // The registration is read from the core once when nothing loaded it before a push.
    bool _configRead = false;
    std::optional<QDateTime> _lastCatalogPush;
    QTimer _catalogTimer;
    std::function<QDateTime()> _now;
    ContactCard _contactCard;
    bool _contactLoaded = false;
    ContactAudience _contactAudience;
    QTimer _contactTimer;
    PairedPeerIds _pairedPeerIds;
    // The pairings the card was last projected with by a reconciliation.
    std::optional<QSet<QString>> _lastSyncedPairedUuids;
    std::shared_ptr<SharedOutcome<bool>> _contactSyncInFlight;
    std::shared_ptr<SharedOutcome<bool>> _contactSyncQueued;
    // False from the start of the destructor: what waits on a shared projection checks it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    QList<HubProfile> _directory;
    bool _isLoadingDirectory = false;
    bool _hasMoreDirectory = true;
    int _directoryOffset = 0;
    // Counts listings, so that a page of a superseded one is dropped.
    int _directoryGeneration = 0;
    std::optional<QString> _directoryError;
    std::optional<QString> _directorySearch;
    std::optional<QString> _directoryCountry;
    std::optional<int64_t> _directoryCityId;
    QList<HubProfile> _sameCityHighlight;
    bool _sameCityHasMore = false;
    mutable QHash<QString, QString> _hubNameCache;
    QHash<QString, AvatarConfig> _avatarCache;
    mutable QHash<QString, QDateTime> _notFoundCache;
    QHash<QString, QString> _customFollowNames;

    QList<HubFollow> _following;
    QList<HubFollow> _followers;
    QList<HubFollow> _pendingRequests;
    QSet<QString> _autoFollowedNodeIds;

    QList<HubBorrowRequest> visible(const QList<HubBorrowRequest>& requests) const;
    QList<HubBorrowRequest> _incoming;
    QList<HubBorrowRequest> _outgoing;
    QSet<int64_t> _hidden;
    QSet<QString> _busy;
    std::optional<QString> _actionError;
    bool _reconciling = false;
};
