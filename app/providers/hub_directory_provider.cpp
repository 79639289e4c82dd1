/*
 * Keeps the hub's copy of the catalogue and the sealed contact cards up to date through the
 * network backend. Local changes are stored or marked first and start a single-shot timer; when it
 * fires, a background coroutine does the push or publication. Both background paths go through
 * ensureConfigRead() and stop when there is no registration. The card, its audience and the last
 * push time live in the preferences, so they survive a restart. Coroutines that use members after
 * an await hold a QPointer and check it first, because the provider may be destroyed while they
 * wait.
 */
#include "hub_directory_provider.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include "platform/preferences_store.h"
#include "services/auth_service.h"
#include "backends/lending_backend.h"
#include "backends/network_backend.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

#include <qcoro/qcorotimer.h>

namespace {
const QString kLastCatalogPushKey = QStringLiteral("hub_last_catalog_push_ms");
const QString kContactInfoKey = QStringLiteral("hub_contact_info");
const QString kContactAudienceKey = QStringLiteral("hub_contact_audience");
}

HubDirectoryProvider::HubDirectoryProvider(NetworkBackend& network, AuthService& auth, PreferencesStore* preferences,
                                           QObject* parent)
    : QObject(parent), _network(network), _auth(auth), _preferences(preferences), _now(&QDateTime::currentDateTime) {
    // Starting a running QTimer again restarts its interval, and a single shot fires once after
    // the last start. Together these make the debounce of both timers.
    _catalogTimer.setSingleShot(true);
    _catalogTimer.setInterval(kCatalogDebounceMs);
    connect(&_catalogTimer, &QTimer::timeout, this, [this] { zone::spawn(syncCatalogIfDirty()); });
    _contactTimer.setSingleShot(true);
    _contactTimer.setInterval(kContactDebounceMs);
    connect(&_contactTimer, &QTimer::timeout, this, [this] { zone::spawn(publishContactCardInBackground()); });
    _wait = [](std::chrono::milliseconds delay) -> QCoro::Task<> { co_await QCoro::sleepFor(delay); };
    loadHubEnabled();
}

HubDirectoryProvider::~HubDirectoryProvider() {
    _nudges.reset();
    _catalogTimer.stop();
    _contactTimer.stop();
}

PreferencesStore& HubDirectoryProvider::preferences() const {
    return _preferences ? *_preferences : PreferencesStore::instance();
}

bool HubDirectoryProvider::available() const { return _network.hubDirectoryAvailable(); }

QCoro::Task<QStringList> HubDirectoryProvider::borrowRequestIsbns() {
    QPointer<HubDirectoryProvider> self(this);
    // Both asked at once.
    QCoro::Task<> incoming = loadIncomingHubRequests();
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first await. Awaiting each call directly would run them one after the other.
    QCoro::Task<> outgoing = loadOutgoingHubRequests();
    co_await std::move(incoming);
    co_await std::move(outgoing);
    QStringList isbns;
    // The request getters below read members, so a provider destroyed during the loads gives an
    // empty list.
    if (!self) co_return isbns;
    for (const auto& r : incomingHubRequests()) isbns << QString::fromStdString(r.isbn);
    for (const auto& r : outgoingHubRequests()) isbns << QString::fromStdString(r.isbn);
    co_return isbns;
}

bool HubDirectoryProvider::hubEnabled() const {
    return preferences().getBool(QStringLiteral("hub_directory_enabled")).value_or(false);
}

QCoro::Task<bool> HubDirectoryProvider::createBorrowRequest(QString lenderNodeId, QString isbn,
                                                            std::optional<QString> bookTitle) {
    // Keeps the original exception past the handler, so it can be logged and then reach the caller
    // unchanged. The only value returned normally is true.
    std::exception_ptr failure;
    try {
        const QString title = bookTitle.value_or(QString());
        co_await _network.hubDirectoryCreateBorrowRequest(lenderNodeId, isbn, title);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("HubDirectoryProvider createBorrowRequest error: ") + errorText(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> HubDirectoryProvider::outgoingBorrowRequests() {
    co_return co_await _network.hubDirectoryOutgoingBorrowRequests();
}

// Looks the node up in the set given by the source installed with setPairedPeerIds(). Without a
// source no node counts as paired, and an empty id is turned down without asking.
QCoro::Task<bool> HubDirectoryProvider::isPairedPeer(QString nodeId) {
    if (nodeId.isEmpty() || !_pairedPeerIds) co_return false;
    try {
        const QSet<QString> paired = co_await _pairedPeerIds();
        co_return paired.contains(nodeId);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<HubFollow>> HubDirectoryProvider::followFor(QString nodeId) {
    const std::vector<corewire::CoreHubFollow> following = co_await _network.hubDirectoryListFollowing();
    for (const corewire::CoreHubFollow& f : following) {
        if (QString::fromStdString(f.followedNodeId) == nodeId) co_return HubFollow::fromCore(f);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> HubDirectoryProvider::openContact(QString sealed) {
    try {
        const QString opened = co_await _network.openBlob(sealed);
        co_return opened;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider openContact error: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

// Matches the error's wording, case and colon included: "Hub error 401: revoked" counts, "Hub
// error 403: denied" does not. A change to that wording has to be followed here.
bool HubDirectoryProvider::isHubRefusal(const QString& error) { return error.contains(QLatin1String("Hub error 401:")); }

QCoro::Task<int> HubDirectoryProvider::syncCatalog() {
    // The registration is not read here, only tested; syncCatalogIfDirty() reads it beforehand.
    // This early 0 leaves the mark and the push time as they were.
    if (!_config) co_return 0;
    QPointer<HubDirectoryProvider> self(this);
    int pushed = -1;
    try {
        pushed = co_await _network.hubDirectorySyncCatalog();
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

void HubDirectoryProvider::markCatalogDirty() {
    // The timer restarts on each call, but listeners hear only of the step from clean to marked.
    // With the default 5000 ms, changes at 0, 2 and 4 seconds fire the timer once, at 9 seconds.
    const bool was = _catalogDirty;
    _catalogDirty = true;
    _catalogTimer.start();
    if (!was) emit changed();
}

void HubDirectoryProvider::markCatalogDirtyAndSync() {
    markCatalogDirty();
    // The timer started by the mark keeps running. If this check pushes successfully, the later
    // one finds the mark cleared and the push time fresh and pushes nothing; if it fails, the
    // timer brings another attempt.
    zone::spawn(syncCatalogIfDirty());
}

QCoro::Task<> HubDirectoryProvider::syncCatalogIfDirty() {
    // The directory is reached through the core in this process only.
    if (!_network.hubDirectoryAvailable()) co_return;
    QPointer<HubDirectoryProvider> self(this);
    const bool read = co_await ensureConfigRead();
    if (!self || !read || !_config) co_return;
    if (!_relayPublished) {
        // Due on the first attempt, then only when the retry gap has passed since the last one, so
        // frequent catalogue checks do not repeat a failing publication each time.
        const bool due = !_lastRelayPublishAttempt || _lastRelayPublishAttempt->secsTo(_now()) >= kRelayRetryGapSeconds;
        if (due) {
            co_await ensureRelayPublished();
            // Tested again because other code can run during the await and destroy this object or
            // drop the registration.
            if (!self || !_config) co_return;
        }
    }
    if (!_catalogDirty) {
        // An unmarked catalogue ends here unless the last push is too old; a marked one is pushed
        // without looking at its age.
        if (!isHubCatalogStale()) co_return;
        qInfo().noquote() << QStringLiteral("HubDirectory: catalog stale, keep-alive re-push");
    }
    co_await syncCatalog();
}

// True means that the answer is known, not that a registration exists, so callers test _config as
// well. A failed read leaves _configRead unset, and the next call asks the core again.
QCoro::Task<bool> HubDirectoryProvider::ensureConfigRead() {
    if (_config || _configRead) co_return true;
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::optional<corewire::CoreDirectoryConfig> config = co_await _network.hubDirectoryGetConfig();
        if (!self) co_return false;
        // Another path may have set the registration during the await; that one is kept.
        if (config && !_config) _config = DirectoryConfig::fromCore(*config);
        _configRead = true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: reading the registration failed: ") +
                                    errorText(std::current_exception());
        co_return false;
    }
    co_return true;
}

bool HubDirectoryProvider::isHubCatalogStale() const {
    const std::optional<QString> stored = preferences().getString(kLastCatalogPushKey);
    bool ok = false;
    const qint64 pushedMs = stored ? stored->toLongLong(&ok) : 0;
    // A missing or non-numeric time leaves ok false, so an unknown last push counts as stale.
    if (!ok) return true;
    const qint64 elapsedMs = _now().toMSecsSinceEpoch() - pushedMs;
    // The limit is 345600 * 1000 = 345600000 ms, and a push exactly that old is already stale. A
    // clock set back before the push gives a negative age, which counts as fresh.
    return elapsedMs >= kCatalogKeepAliveSeconds * 1000;
}

void HubDirectoryProvider::recordCatalogPush() {
    const QDateTime now = _now();
    _lastCatalogPush = now.toUTC();
    // As decimal text: the store's integers are 32-bit.
    preferences().setString(kLastCatalogPushKey, QString::number(now.toMSecsSinceEpoch()));
}

// ---- The own contact card -----------------------------------------------------------------

void HubDirectoryProvider::readContactInfo() {
    const QString stored = preferences().getString(kContactInfoKey).value_or(QString());
    _contactCard = ContactCard::decode(stored);
    if (const std::optional<QString> audience = preferences().getString(kContactAudienceKey)) {
        _contactAudience = ContactAudience::decode(*audience);
    } else {
        // This default is taken once and then stored. With no card at that moment both parts are
        // saved as off, and a card added later does not turn them on.
        const bool hasCard = !stored.trimmed().isEmpty();
        _contactAudience = ContactAudience(hasCard, hasCard);
        preferences().setString(kContactAudienceKey, _contactAudience.encode());
    }
    _contactLoaded = true;
}

QCoro::Task<> HubDirectoryProvider::loadContactInfo() {
    readContactInfo();
    emit changed();
    co_return;
}

const ContactCard& HubDirectoryProvider::storedContactCard() {
    // A change made before the stored card was read keeps the stored card's other parts, and a
    // publication the stored audience.
    if (!_contactLoaded) readContactInfo();
    return _contactCard;
}

void HubDirectoryProvider::storeContactCard(const ContactCard& card) {
    // Cleaned before it is kept, so the card in memory and the encoded one in the preferences have
    // the same content.
    _contactCard = ContactCard::sanitized(card.email(), card.phone(), card.note());
    preferences().setString(kContactInfoKey, ContactCard::encode(_contactCard));
    emit changed();
    // A newer change restarts the wait: one publication after the last of a burst.
    _contactTimer.start();
}

void HubDirectoryProvider::setContactEmail(const QString& email) { storeContactCard(storedContactCard().copyWith({.email = email})); }

void HubDirectoryProvider::setContactPhone(const QString& phone) { storeContactCard(storedContactCard().copyWith({.phone = phone})); }

void HubDirectoryProvider::setContactNote(const QString& note) { storeContactCard(storedContactCard().copyWith({.note = note})); }

void HubDirectoryProvider::setContactAudience(const ContactAudience& audience) {
    // Called for its effect: the first read fills card and audience together. It has to come
    // before the assignment, because a read between that and the store would bring the old
    // audience back.
    storedContactCard();
    _contactAudience = audience;
    preferences().setString(kContactAudienceKey, audience.encode());
    emit changed();
    // A waiting publication is not lost: the one started next sends the current card, including
    // edits that were still in their debounce.
    _contactTimer.stop();
    zone::spawn(publishContactCardInBackground());
}

QSet<QString> HubDirectoryProvider::pairedPeerIdsOf(const QList<Peer>& peers, const QString& ownNodeId) {
    QSet<QString> out;
    for (const Peer& peer : peers) {
        if (peer.status && *peer.status != QLatin1String("accepted")) continue;
        const QString uuid = peer.libraryUuid.value_or(QString());
        // Leaves out ids that cannot stand for another library: empty ones, placeholders and this
        // library's own.
        if (uuid.isEmpty() || NetworkBackend::isPlaceholderNodeId(uuid) || uuid == ownNodeId) continue;
        out.insert(uuid);
    }
    return out;
}

QCoro::Task<> HubDirectoryProvider::loadFollowers() {
    if (!_network.hubDirectoryAvailable()) co_return;
    QPointer<HubDirectoryProvider> self(this);
    const bool read = co_await ensureConfigRead();
    if (!self || !read || !_config) co_return;
    const std::vector<corewire::CoreHubFollow> followers = co_await _network.hubDirectoryListFollowers();
    if (!self) co_return;
    // Cleared only once the new list has arrived. If the request throws, the old followers stay
    // and the exception goes to the caller.
    _followers.clear();
    for (const corewire::CoreHubFollow& f : followers) _followers.append(HubFollow::fromCore(f));
    emit changed();
}

QCoro::Task<> HubDirectoryProvider::publishContactCardInBackground() { co_await publishContactCard(); }

// Works in a fixed order: registration, fresh followers, paired peers, plan, sealing, one update
// to the hub, followers again. The plan compares the audience with the followers as the hub lists
// them, so it needs the reload before it.
QCoro::Task<int> HubDirectoryProvider::publishContactCard() {
    QPointer<HubDirectoryProvider> self(this);
    int updated = 0;
    try {
        // The directory is reached through the core in this process only.
        if (_network.hubDirectoryAvailable()) {
            const bool read = co_await ensureConfigRead();
            if (!self) co_return -1;
            if (read && _config) {
                co_await loadFollowers();
                if (!self) co_return -1;
                QSet<QString> paired;
                // The peers are asked for only when the audience includes them; otherwise the plan
                // gets an empty set.
                if (_pairedPeerIds && _contactAudience.pairedPeers()) paired = co_await _pairedPeerIds();
                if (!self) co_return -1;
                const ContactCard card = storedContactCard();
                const ContactSyncPlan plan = planContactSync(_contactAudience, _followers, card.isNotEmpty(), paired);
                // The two lists run in parallel, one entry in each per follow. Sending to follows
                // 4 and 7 and withdrawing from 9 gives the ids 4, 7, 9 beside two sealed texts and
                // an empty one.
                QList<int> ids;
                QStringList sealed;
                // Encoded once, so each follower gets the same card even if it is edited while a
                // sealing is awaited. Such an edit starts the timer and is published afterwards.
                const QString text = ContactCard::encode(card);
                for (const HubFollow& f : plan.send) {
                    // The key is read without a test, so the plan's send list must hold only
                    // follows that have one.
                    const QString key = *f.followerX25519PublicKey;
                    ids << static_cast<int>(f.id);
                    sealed << co_await _network.sealBlob(key, text);
                    if (!self) co_return -1;
                }
                for (const HubFollow& f : plan.withdraw) {
                    ids << static_cast<int>(f.id);
                    sealed << QString();
                }
                if (!ids.isEmpty()) {
                    updated = co_await _network.hubDirectorySyncContacts(ids, sealed);
                    if (!self) co_return -1;
                    qInfo().noquote() << QStringLiteral("HubDirectoryProvider publishContactCard: %1 sent, %2 withdrawn")
                                             .arg(plan.send.size())
                                             .arg(plan.withdraw.size());
                    // Brings followers() in line with what the hub now holds and tells listeners
                    // through changed().
                    co_await loadFollowers();
                    if (!self) co_return -1;
                }
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider publishContactCard error: ") +
                                    errorText(std::current_exception());
        updated = -1;
    }
    if (!self) co_return updated;
    // Also sent with 0 when there was nothing to do and with -1 after an exception, so a listener
    // waiting for the end is not left hanging.
    emit contactCardPublished(updated);
    co_return updated;
}
