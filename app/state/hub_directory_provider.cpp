/*
 * Wires the parts of the directory together and runs their start-up in order. The constructor
 * hands every part the same shared struct, then fills in the struct's pointers to the parts,
 * through which they reach each other, and passes their change signals on as one. The start-up
 * coroutine reads local state and the config, registers when nothing is registered, then publishes
 * the relay credentials and settles the location before it starts the catalogue check, the nudges
 * and the follow reconciliation. It holds a flag against overlapping runs and checks after its
 * waits that the object still exists.
 */
#include "state/hub_directory_provider.h"

#include <QDebug>
#include <QPointer>

#include "backends/backends.h"
#include "backends/hub_directory_backend.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace hub_directory_provider {

QString registeredWord(bool registered) { return registered ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace hub_directory_provider

PreferencesStore& HubDirectoryParts::preferences() const {
    return preferencesOverride ? *preferencesOverride : PreferencesStore::instance();
}

HubDirectoryBackends HubDirectoryBackends::of(Backends& backends) {
    return HubDirectoryBackends{backends.hubDirectory(), backends.peers(), backends.relay()};
}

HubDirectoryProvider::HubDirectoryProvider(HubDirectoryBackends backends, AuthService& auth, PreferencesStore* preferences,
                                           QObject* parent)
    : QObject(parent),
      _parts{backends.hub, backends.peers, backends.relay, auth, preferences},
      _registration(_parts),
      _location(_parts),
      _listing(_parts),
      _follows(_parts),
      _contact(_parts),
      _publishing(_parts),
      _requests(_parts) {
    // The parts were built while these pointers were still null, so a part's constructor must not
    // reach for another part; from here on they may.
    _parts.registration = &_registration;
    _parts.location = &_location;
    _parts.listing = &_listing;
    _parts.follows = &_follows;
    _parts.contact = &_contact;
    _parts.publishing = &_publishing;
    _parts.requests = &_requests;
    const auto relay = [this] { emit changed(); };
    connect(&_registration, &HubRegistration::changed, this, relay);
    connect(&_location, &HubLocation::changed, this, relay);
    connect(&_listing, &HubListing::changed, this, relay);
    connect(&_follows, &HubFollows::changed, this, relay);
    connect(&_contact, &HubContact::changed, this, relay);
    connect(&_publishing, &HubPublishing::changed, this, relay);
    connect(&_requests, &HubRequests::changed, this, relay);
    connect(&_contact, &HubContact::contactSynced, this, &HubDirectoryProvider::contactSynced);
    // Comes after the connections, so a change that either load announces reaches the screens.
    _registration.loadHubEnabled();
    zone::spawn(_listing.loadCustomFollowNames());
}

HubDirectoryProvider::~HubDirectoryProvider() = default;

QCoro::Task<> HubDirectoryProvider::initAndSyncCatalog() {
    if (_initRunning) {
        qInfo().noquote() << QStringLiteral("HubDirectory: initAndSyncCatalog already running, skip");
        co_return;
    }
    // The directory is reached through the core in this process only.
    if (!_parts.hub.hubDirectoryAvailable()) co_return;
    QPointer<HubDirectoryProvider> self(this);
    // Set only after the availability check, so leaving there needs no reset; later exits reset it
    // unless the object is gone.
    _initRunning = true;
    qInfo().noquote() << QStringLiteral("HubDirectory: initAndSyncCatalog starting");
    try {
        _location.loadShareCity();
        _location.loadLocalCityId();
        co_await _registration.loadConfig();
        if (!self) co_return;
        qInfo().noquote() << QStringLiteral("HubDirectory: config loaded, isRegistered=") +
                                 hub_directory_provider::registeredWord(isRegistered());
        if (!participationChosen()) {
            qInfo().noquote() << QStringLiteral("HubDirectory: taking part was not chosen, nothing sent");
            _initRunning = false;
            co_return;
        }
        // A read that failed keeps what was held and registers nothing: a silent registration
        // would unlist a published library.
        if (!config() && !error()) {
            qInfo().noquote() << QStringLiteral("HubDirectory: not registered, auto-registering...");
            co_await _registration.ensureRegistered();
            if (!self) co_return;
            qInfo().noquote() << QStringLiteral("HubDirectory: after ensureRegistered, isRegistered=") +
                                     hub_directory_provider::registeredWord(isRegistered());
        }
        // Asked again rather than joined to the branch above, since ensureRegistered may just have
        // filled the config.
        if (config()) {
            co_await _publishing.ensureRelayPublished();
            if (!self) co_return;
            co_await _location.replayPendingPushes();
            if (!self) co_return;
            co_await _location.adoptHubCityIfLocalEmpty();
            if (!self) co_return;
            co_await _location.ensureLocationCityCountryConsistency();
            if (!self) co_return;
            // If ensureRelayPublished just ran out of tries, the attempt time it noted keeps this
            // check from trying again within 90 seconds.
            zone::spawn(_publishing.syncCatalogIfDirty());
            _publishing.subscribeNudgeStream();
            zone::spawn(_follows.reconcilePairedPeerFollows(true));
        }
    } catch (...) {
        // A throw in an awaited step skips the steps after it, the nudge subscription included;
        // the flag below is still reset, so a later call can start over.
        qWarning().noquote() << QStringLiteral("HubDirectory: initAndSyncCatalog error: ") + errorText(std::current_exception());
    }
    if (self) _initRunning = false;
}
