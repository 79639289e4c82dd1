// The directory's publishing: the catalogue push, the relay credentials published with the
// registration, and the core's relay nudges. The relay's write token stays in the core and is
// never logged.

#include <QDebug>
#include <QPointer>

#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/relay_backend.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_contact.h"
#include "state/hub_directory_follows.h"
#include "state/hub_directory_location.h"
#include "state/hub_directory_publishing.h"
#include "state/hub_directory_registration.h"
#include "state/hub_directory_requests.h"
#include "services/api_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

#include <qcoro/qcorotimer.h>

namespace {
// The value under this key outlives the process; under another name the old time is not found, so
// the catalogue counts as stale and a listed library pushes once more.
const QString kLastCatalogPushKey = QStringLiteral("hub_last_catalog_push_ms");
}  // namespace

// The timer runs the conditional check, not a plain push, so a debounce that ends after the mark
// was cleared pushes only if the hub's copy is stale.
HubPublishing::HubPublishing(HubDirectoryParts& parts, QObject* parent) : QObject(parent), _parts(parts) {
    _catalogTimer.setSingleShot(true);
    _catalogTimer.setInterval(kCatalogDebounceMs);
    connect(&_catalogTimer, &QTimer::timeout, this, [this] { zone::spawn(syncCatalogIfDirty()); });
    _wait = [](std::chrono::milliseconds delay) -> QCoro::Task<> { co_await QCoro::sleepFor(delay); };
}

HubPublishing::~HubPublishing() {
    // The nudge handler's QPointer is not cleared until QObject's own destructor runs, so the
    // subscription is dropped first, while the members are still there.
    _nudges.reset();
    _catalogTimer.stop();
}

// Both conditions are read from the held config, and the 0 returned for them leaves the mark and
// the push time alone, unlike a 0 that the hub call returns.
QCoro::Task<int> HubPublishing::syncCatalog() {
    if (!_parts.registration->config() || !_parts.registration->config()->isListed) co_return 0;
    QPointer<HubPublishing> self(this);
    int pushed = -1;
    try {
        pushed = co_await _parts.hub.hubDirectorySyncCatalog();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider syncCatalog error: ") + errorText(std::current_exception());
        co_return -1;
    }
    if (!self) co_return pushed;
    if (pushed >= 0) {
        _catalogDirty = false;
        recordCatalogPush();
        emit changed();
    }
    qInfo().noquote() << QStringLiteral("HubDirectoryProvider syncCatalog: pushed %1 ISBNs").arg(pushed);
    co_return pushed;
}

void HubPublishing::markCatalogDirty() {
    const bool was = _catalogDirty;
    _catalogDirty = true;
    // start() on a running timer begins the interval anew: with the default 5 s, marks at 0 s and
    // 3 s give one timeout at 8 s.
    _catalogTimer.start();
    if (!was) emit changed();
}

// The debounce keeps running beside the immediate check, so a push that fails now is tried again
// when the timer fires.
void HubPublishing::markCatalogDirtyAndSync() {
    markCatalogDirty();
    zone::spawn(syncCatalogIfDirty());
}

QCoro::Task<> HubPublishing::syncCatalogIfDirty() {
    // The directory is reached through the core in this process only.
    if (!_parts.hub.hubDirectoryAvailable()) co_return;
    QPointer<HubPublishing> self(this);
    const bool read = co_await _parts.registration->ensureConfigRead();
    if (!self || !read || !_parts.registration->config() || !_parts.registration->participationChosen()) co_return;
    if (!_relayPublished) {
        // An attempt at 12:00:00 blocks one at 12:01:29 (89 s) and allows one at 12:01:30 (90 s);
        // with no attempt noted in this run it is due at once.
        const bool due = !_lastRelayPublishAttempt || _lastRelayPublishAttempt->secsTo(_parts.now()) >= kRelayRetryGapSeconds;
        if (due) {
            co_await ensureRelayPublished();
            if (!self || !_parts.registration->config()) co_return;
        }
    }
    // Placed after the relay step, so an unlisted library still publishes its relay credentials
    // but no catalogue.
    if (!_parts.registration->config()->isListed) co_return;
    if (!_catalogDirty) {
        if (!isHubCatalogStale()) co_return;
        qInfo().noquote() << QStringLiteral("HubDirectory: catalog stale, keep-alive re-push");
    }
    co_await syncCatalog();
}

// A missing or unparsable time counts as stale. The limit is 345600 s times 1000, or 345,600,000
// ms: a push stored as 1,000,000,000 is stale from 1,345,600,000 on.
bool HubPublishing::isHubCatalogStale() const {
    const std::optional<QString> stored = preferences().getString(kLastCatalogPushKey);
    bool ok = false;
    const qint64 pushedMs = stored ? stored->toLongLong(&ok) : 0;
    if (!ok) return true;
    const qint64 elapsedMs = _parts.now().toMSecsSinceEpoch() - pushedMs;
    return elapsedMs >= kCatalogKeepAliveSeconds * 1000;
}

// Kept twice: _lastCatalogPush serves this run's readers, while the stored text is what
// isHubCatalogStale reads, so the keep-alive age carries over a restart.
void HubPublishing::recordCatalogPush() {
    const QDateTime now = _parts.now();
    _lastCatalogPush = now.toUTC();
    // As decimal text: the store's integers are 32-bit.
    preferences().setString(kLastCatalogPushKey, QString::number(now.toMSecsSinceEpoch()));
}


QCoro::Task<bool> HubPublishing::ensureLocalRelaySetup() {
    // Only a library the user made reachable from anywhere gets a mailbox.
    if (!preferences().getBool(QStringLiteral("remoteReachableEnabled")).value_or(false)) co_return false;
    try {
        const QString hub = ApiService::hubUrl();
        const RelayConfig relay = co_await _parts.relay.setupRelay(hub);
        const bool ok = !relay.mailboxId.isEmpty() && relay.registered;
        qInfo().noquote() << QStringLiteral("HubDirectory: local relay auto-setup ") +
                                 (ok ? QStringLiteral("succeeded")
                                     : relay.registered ? QStringLiteral("non-OK status=200") : QStringLiteral("not registered at the relay"));
        co_return ok;
    } catch (const BackendError& e) {
        // A non-zero status is logged as an answer and ends here; status 0 and other exceptions
        // are logged as warnings. The caller sees false for all of them, not an exception.
        if (e.status() != 0) {
            qInfo().noquote() << QStringLiteral("HubDirectory: local relay auto-setup non-OK status=%1").arg(e.status());
            co_return false;
        }
        qWarning().noquote() << QStringLiteral("HubDirectory: local relay auto-setup failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectory: local relay auto-setup failed: ") + errorText(std::current_exception());
    }
    co_return false;
}

QCoro::Task<> HubPublishing::ensureRelayPublished() {
    if (!_parts.registration->config()) co_return;
    QPointer<HubPublishing> self(this);
    HubRelayCredentials relay = co_await _parts.registration->relayCredentials();
    if (!self) co_return;
    if (!relay.relayUrl) {
        const bool setUp = co_await ensureLocalRelaySetup();
        if (!self) co_return;
        // Setup returns only a success flag, so the credentials are read a second time to get the
        // new relay URL.
        if (setUp) relay = co_await _parts.registration->relayCredentials();
        if (!self || !relay.relayUrl) co_return;
    }
    // Noted before the first try, so checks arriving during the retry waits are held off too.
    // Leaving earlier, for want of a relay URL, notes nothing, and the next check may try at once.
    _lastRelayPublishAttempt = _parts.now();
    for (int attempt = 1; attempt <= kRelayPublishTries; ++attempt) {
        if (attempt > 1) {
            qInfo().noquote() << QStringLiteral("HubDirectory: relay publish failed, retrying in 5s...");
            co_await _wait(kRelayRetryWait);
            if (!self) co_return;
        }
        if (!_parts.registration->config()) co_return;
        const QString name = _parts.registration->defaultLibraryName();
        // Built anew on each try, so a config changed during the 5-second wait is what gets sent;
        // without a relay URL there is nothing to publish and the loop ends.
        const corewire::CoreRegisterParams params = co_await _parts.registration->registrationFromConfig(name);
        if (!self) co_return;
        if (!params.relayUrl || !_parts.registration->config()) co_return;
        const bool registered = co_await _parts.registration->registerLibrary(params);
        if (!self) co_return;
        if (registered) {
            _relayPublished = true;
            qInfo().noquote() << QStringLiteral("HubDirectory: relay credentials published successfully");
            co_return;
        }
        // Leaves _relayPublished false, as running out of tries does, so syncCatalogIfDirty comes
        // back to it after the gap.
        if (_parts.registration->error() && HubRegistration::isHubRefusal(*_parts.registration->error())) {
            qWarning().noquote() << QStringLiteral("HubDirectory: relay publish got 401, aborting retries");
            co_return;
        }
    }
    qWarning().noquote() << QStringLiteral("HubDirectory: relay publish failed after 3 attempts, will retry on next catalog sync");
}

void HubPublishing::subscribeNudgeStream() {
    // The former subscription is dropped before a new one is made; with no source, or one that
    // throws, _nudges stays null and subscribedToNudges says so.
    _nudges.reset();
    if (!_nudgeSource) return;
    QPointer<HubPublishing> self(this);
    try {
        _nudges = _nudgeSource(
            [self] {
                // The callback is handed over to the source, so it holds a QPointer and does
                // nothing once this object is gone.
                if (self) zone::spawn(self->onNudgeEvent());
            },
            [](const QString& error) { qWarning().noquote() << QStringLiteral("HubDirectoryProvider: nudge stream error: ") + error; });
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: failed to subscribe to nudge stream: ") +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<> HubPublishing::onNudgeEvent() {
    // What the nudge carries does not matter: something arrived through the hub.
    if (!_parts.registration->config()) co_return;
    QPointer<HubPublishing> self(this);
    zone::spawn(_parts.requests->silentRefreshIncomingBorrow());
    // QCoro tasks start when created, so both loads are under way before the first is awaited; the
    // reconciliation waits for both.
    QCoro::Task<> pending = _parts.follows->loadPendingRequests();
    QCoro::Task<> following = _parts.follows->loadFollowing();
    co_await std::move(pending);
    co_await std::move(following);
    if (!self) co_return;
    zone::spawn(_parts.follows->reconcilePairedPeerFollows(false));
}

QCoro::Task<bool> HubPublishing::enableAndPublish(QString displayName, std::optional<QString> country) {
    QPointer<HubPublishing> self(this);
    _parts.registration->setHubEnabled(true);
    corewire::CoreRegisterParams p = co_await _parts.registration->registrationFromConfig(displayName);
    if (!self) co_return false;
    p.isListed = true;
    if (!_parts.registration->config()) {
        // A library that never registered: approval required, follows from everyone, no borrowing.
        p.requiresApproval = true;
        p.acceptFrom = "everyone";
        p.allowBorrowing = false;
    }
    const QString trimmed = country.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) p.locationCountry = trimmed.toStdString();
    if (!_parts.location->website().isEmpty()) p.website = _parts.location->website().toStdString();
    const bool relayPresent = p.relayUrl.has_value();
    const bool registered = co_await _parts.registration->registerLibrary(p);
    if (!self) co_return false;
    if (registered) {
        // Spares syncCatalogIfDirty a second registration just for the relay; without a relay URL
        // in the parameters the flag stays as it was.
        if (relayPresent) _relayPublished = true;
        // syncCatalog reads isListed from the held config, so it has to come after the
        // registration that lists the library.
        co_await syncCatalog();
        if (!self) co_return false;
        subscribeNudgeStream();
    }
    co_return registered;
}

QCoro::Task<> HubPublishing::ensureKeysPublished(QString displayName) {
    if (!_parts.registration->hubEnabled()) co_return;
    if (!_parts.registration->config()) {
        qInfo().noquote() << QStringLiteral("[CONTACT-SYNC] ensureKeysPublished: config is null, skip");
        co_return;
    }
    QPointer<HubPublishing> self(this);
    const std::optional<QString> key = co_await _parts.hub.localX25519PublicKey();
    if (!self) co_return;
    // An empty key is treated like a missing one: the registration is made here to carry the key,
    // so without one nothing is sent.
    if (!key || key->isEmpty()) {
        qInfo().noquote() << QStringLiteral("[CONTACT-SYNC] ensureKeysPublished: no local X25519 key, skip");
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[CONTACT-SYNC] ensureKeysPublished: key=") + key->left(8) + QStringLiteral("..., registering");
    corewire::CoreRegisterParams p = co_await _parts.registration->registrationFromConfig(displayName);
    if (!self || !_parts.registration->config()) co_return;
    if (!_parts.location->website().isEmpty()) p.website = _parts.location->website().toStdString();
    const bool relayPresent = p.relayUrl.has_value();
    co_await _parts.registration->registerLibrary(p);
    if (!self) co_return;
    if (relayPresent) _relayPublished = true;
    if (_parts.contact->storedContactCard().isNotEmpty()) co_await _parts.contact->syncContactToFollowers();
}
