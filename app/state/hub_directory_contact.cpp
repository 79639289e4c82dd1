// The directory's contact card: the own contact card and who may see it, projected onto the hub's
// follows (sealed for each follower allowed to see it, withdrawn from the others), sealed for a
// follow being approved, and the cards other libraries sealed for this one, opened.

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include "backends/hub_directory_backend.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_contact.h"
#include "state/hub_directory_follows.h"
#include "state/hub_directory_registration.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/shared_outcome.h"

namespace {
// Keeps the card and its audience in memory and in the preferences, and brings the hub in line
// with them. A card edit waits on the timer and an audience change goes on at once; both end in
// syncContactToFollowers, where runProjection drives projectContactOnce. _contactSyncInFlight and
// _contactSyncQueued hold the outcomes of the running projection and of the one behind it, and the
// second is filled only while the first is. Card and audience have to be read before a projection
// uses them, which storedContactCard sees to on first use.
const QString kContactInfoKey = QStringLiteral("hub_contact_info");
const QString kContactAudienceKey = QStringLiteral("hub_contact_audience");
}  // namespace

HubContact::HubContact(HubDirectoryParts& parts, QObject* parent) : QObject(parent), _parts(parts) {
    _contactTimer.setSingleShot(true);
    // With the default of 3000 ms, edits at 0, 1 and 2 seconds lead to one projection at 5
    // seconds.
    _contactTimer.setInterval(kContactDebounceMs);
    connect(&_contactTimer, &QTimer::timeout, this, [this] { zone::spawn(syncContactInBackground()); });
}

HubContact::~HubContact() {
    *_alive = false;
    // Whoever waits behind the running projection goes on, from the event loop: by then its
    // checks of this holder see it gone.
    if (std::shared_ptr<SharedOutcome<bool>> queued = std::exchange(_contactSyncQueued, nullptr)) {
        // The lambda owns a reference to the outcome, so it outlives this holder until the event
        // loop runs it. The running projection's outcome needs no such step: runProjection sets it
        // even when the holder is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [queued] { queued->set(false); }, Qt::QueuedConnection);
    }
    _contactTimer.stop();
}

void HubContact::readContactInfo() {
    const QString stored = preferences().getString(kContactInfoKey).value_or(QString());
    _contactCard = ContactCard::decode(stored);
    if (const std::optional<QString> audience = preferences().getString(kContactAudienceKey)) {
        _contactAudience = ContactAudience::decode(*audience);
    } else {
        // Written back at once so that the default is chosen a single time. Read with no card
        // stored, the second argument is false and stays false when a card is stored later;
        // without the write, the next read would derive true from that card.
        _contactAudience = ContactAudience(true, !stored.isEmpty());
        preferences().setString(kContactAudienceKey, _contactAudience.encode());
    }
    _contactLoaded = true;
}

QCoro::Task<> HubContact::loadContactInfo() {
    // Reads again even when already loaded, unlike storedContactCard. Nothing here suspends, so
    // the card is in memory and changed is emitted by the time the call returns its task.
    readContactInfo();
    emit changed();
    co_return;
}

const ContactCard& HubContact::storedContactCard() {
    // A change made before the stored card was read keeps the stored card's other parts, and a
    // projection the stored audience.
    if (!_contactLoaded) readContactInfo();
    return _contactCard;
}

void HubContact::storeContactCard(const ContactCard& card) {
    _contactCard = ContactCard::sanitized(card.email(), card.phone(), card.note());
    preferences().setString(kContactInfoKey, ContactCard::encode(_contactCard));
    // Emitted once memory and preferences both hold the cleaned card, so a slot that reads
    // contactCard() gets the new one.
    emit changed();
    // A newer change restarts the wait: one projection after the last of a burst.
    _contactTimer.start();
}

void HubContact::setContactCard(const ContactCard& card) {
    // Called for its effect, not its result: it settles the default audience before the new card
    // is stored. Read afterwards, the first card ever set would count as one already there and
    // widen that default.
    storedContactCard();
    storeContactCard(card);
}

void HubContact::setContactEmail(const QString& email) { storeContactCard(storedContactCard().copyWith({.email = email})); }

void HubContact::setContactPhone(const QString& phone) { storeContactCard(storedContactCard().copyWith({.phone = phone})); }

void HubContact::setContactNote(const QString& note) { storeContactCard(storedContactCard().copyWith({.note = note})); }

QCoro::Task<> HubContact::setContactAudience(ContactAudience audience) {
    storedContactCard();
    _contactAudience = audience;
    preferences().setString(kContactAudienceKey, audience.encode());
    emit changed();
    // The projection below takes the card from memory, so it covers an edit still waiting for the
    // timer.
    _contactTimer.stop();
    // If a projection is already running, this waits for one queued behind it, so the new audience
    // is used even when the running one has made its plan. The audience stays stored when the
    // projection fails.
    co_await syncContactToFollowers();
}

// Drops the result to give the timer a plain task to spawn; the result still reaches listeners
// through contactSynced.
QCoro::Task<> HubContact::syncContactInBackground() { co_await syncContactToFollowers(); }

// ---- Projections ----------------------------------------------------------------------------

QCoro::Task<bool> HubContact::syncContactToFollowers(std::optional<QSet<QString>> pairedUuids) {
    // Three calls in a row while the first still runs make two projections: the first starts one,
    // the second fills the queued slot, and the third shares the second's outcome.
    std::shared_ptr<SharedOutcome<bool>> outcome;
    if (_contactSyncQueued) {
        outcome = _contactSyncQueued;
    } else if (!_contactSyncInFlight) {
        outcome = startProjection(std::move(pairedUuids));
    } else {
        // Chained behind the running one; it reads the pairings again when it starts.
        _contactSyncQueued = std::make_shared<SharedOutcome<bool>>();
        outcome = _contactSyncQueued;
    }
    // The copy keeps the flag readable after the holder is gone. Past the wait no member may be
    // touched, only this flag.
    const std::shared_ptr<bool> alive = _alive;
    const bool completed = co_await SharedOutcome<bool>::wait(outcome);
    co_return *alive && completed;
}

std::shared_ptr<SharedOutcome<bool>> HubContact::startProjection(std::optional<QSet<QString>> pairedUuids) {
    auto outcome = std::make_shared<SharedOutcome<bool>>();
    // Filled before the spawn because a QCoro task runs as soon as it is called and may finish
    // without suspending, for instance when the directory is not available. Filled afterwards, the
    // slot would keep a finished outcome and later calls would queue behind nothing.
    _contactSyncInFlight = outcome;
    zone::spawn(runProjection(outcome, std::move(pairedUuids)));
    return outcome;
}

QCoro::Task<> HubContact::runProjection(std::shared_ptr<SharedOutcome<bool>> outcome,
                                                  std::optional<QSet<QString>> pairedUuids) {
    QPointer<HubContact> self(this);
    const bool completed = co_await projectContactOnce(std::move(pairedUuids));
    if (self) {
        if (_contactSyncInFlight == outcome) _contactSyncInFlight.reset();
        if (std::shared_ptr<SharedOutcome<bool>> queued = std::exchange(_contactSyncQueued, nullptr)) {
            // The queued outcome moves into the running slot before its projection starts, for the
            // same reason as in startProjection, so there is no gap in which a caller could start
            // a second one.
            _contactSyncInFlight = queued;
            const std::optional<QSet<QString>> readAgain;
            zone::spawn(runProjection(queued, readAgain));
        }
        emit contactSynced(completed);
    }
    // Set last, when the slots are already up to date, and outside the check of self so that
    // waiters go on even if the holder went.
    outcome->set(completed);
}

QCoro::Task<bool> HubContact::projectContactOnce(std::optional<QSet<QString>> pairedUuids) {
    QPointer<HubContact> self(this);
    // No exception may leave this function: runProjection would then neither free its slot nor set
    // the outcome, and its waiters would stay suspended.
    try {
        // The directory is reached through the core in this process only.
        if (!_parts.hub.hubDirectoryAvailable()) co_return false;
        const bool configRead = co_await _parts.registration->ensureConfigRead();
        if (!self || !configRead || !_parts.registration->config()) co_return false;
        if (!pairedUuids) {
            const std::optional<QSet<QString>> read = co_await _parts.follows->readPairedUuids();
            if (!self) co_return false;
            pairedUuids = read;
            if (!pairedUuids) {
                qInfo().noquote() << QStringLiteral("[CONTACT-SYNC] skip: pairings unreadable");
                co_return false;
            }
        }
        // A read that fails is a failure: taken for "no followers", it would record the
        // pairings as projected and leave the card with a former peer.
        const std::vector<corewire::CoreHubFollow> read_ = co_await _parts.hub.hubDirectoryReadFollowers();
        if (!self) co_return false;
        QList<HubFollow> followers;
        for (const corewire::CoreHubFollow& f : read_) followers.append(HubFollow::fromCore(f));
        // Read after the hub has answered, so edits made meanwhile count. Nothing suspends between
        // here and the plan, so card and audience belong together. It is a copy because the
        // sealing below suspends.
        const ContactCard card = storedContactCard();
        const ContactSyncPlan plan = planContactSync(_contactAudience, followers, card.isNotEmpty(), *pairedUuids);
        // Nothing to do counts as completed, which lets HubFollows record these pairings as
        // projected.
        if (plan.isEmpty()) {
            qInfo().noquote() << QStringLiteral("[CONTACT-SYNC] nothing to change");
            co_return true;
        }
        QList<int> ids;
        QStringList sealed;
        int sealedCount = 0;
        for (const HubFollow& f : plan.send) {
            // A follower without a key gets an empty one, for which sealContactFor returns
            // nothing, and so stays out of the batch.
            const QString key = f.followerX25519PublicKey.value_or(QString());
            const std::optional<QString> blob = co_await sealContactFor(key);
            if (!self) co_return false;
            // Picked up by the next projection.
            if (!blob) continue;
            // The two lists run in parallel, so a skipped follower must be missing from both.
            // Followers 4 and 7 sealed and 9 withdrawn give ids 4, 7, 9 and two blobs followed by
            // an empty string, which stands for withdrawal.
            ids << static_cast<int>(f.id);
            sealed << *blob;
            ++sealedCount;
        }
        for (const HubFollow& f : plan.withdraw) {
            ids << static_cast<int>(f.id);
            sealed << QString();
        }
        if (ids.isEmpty()) co_return true;
        qInfo().noquote() << QStringLiteral("[CONTACT-SYNC] pushing %1 sealed, %2 withdrawn").arg(sealedCount).arg(plan.withdraw.size());
        co_await _parts.hub.hubDirectorySyncContacts(ids, sealed);
        co_return true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[CONTACT-SYNC] ERROR: ") + errorText(std::current_exception());
    }
    co_return false;
}

// ---- Sealing and opening ----------------------------------------------------------------------

QCoro::Task<std::optional<QString>> HubContact::sealContactFor(QString publicKey) {
    const ContactCard card = storedContactCard();
    if (!card.isNotEmpty() || publicKey.isEmpty()) co_return std::nullopt;
    try {
        const QString text = ContactCard::encode(card);
        // Nothing after this await touches the holder, so no check of it is needed here; callers
        // make their own.
        const QString sealed = co_await _parts.hub.sealBlob(publicKey, text);
        co_return sealed;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider sealContactFor error: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> HubContact::contactBlobForApproval(HubFollow follow,
                                                                                 std::optional<QSet<QString>> pairedUuids) {
    const QString key = follow.followerX25519PublicKey.value_or(QString());
    // Tested first so that an approval that can carry no card does not read the pairings.
    if (!storedContactCard().isNotEmpty() || key.isEmpty()) co_return std::nullopt;
    QPointer<HubContact> self(this);
    if (!pairedUuids) {
        // Unreadable pairings count as none.
        const std::optional<QSet<QString>> read = co_await _parts.follows->readPairedUuids();
        if (!self) co_return std::nullopt;
        // With an empty set the approval merely goes without a card meant for paired peers. A
        // projection stops instead, since there an empty set could withdraw cards.
        pairedUuids = read.value_or(QSet<QString>());
    }
    // Asked after the read, so an audience changed during it applies.
    if (!_contactAudience.includes(follow.followerNodeId, *pairedUuids)) co_return std::nullopt;
    co_return co_await sealContactFor(key);
}

QCoro::Task<std::optional<QString>> HubContact::openContact(QString sealed) {
    try {
        const QString opened = co_await _parts.hub.openBlob(sealed);
        co_return opened;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider openContact error: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ContactCard>> HubContact::loadContactCardFor(QString nodeId) {
    // Looks only in the list loadFollowing last kept; it does not ask the hub.
    const std::optional<HubFollow> follow = _parts.follows->loadedFollowFor(nodeId);
    const QString sealed = follow ? follow->encryptedContact.value_or(QString()) : QString();
    if (sealed.isEmpty()) co_return std::nullopt;
    const std::optional<QString> opened = co_await openContact(sealed);
    if (!opened) co_return std::nullopt;
    co_return ContactCard::decode(*opened);
}

bool HubContact::shouldInviteContactCard() const {
    if (!_parts.registration->config()) return false;
    // The stored card when nothing read it yet: the invitation must not appear for a card
    // that is only not loaded.
    ContactCard card = _contactCard;
    ContactAudience audience = _contactAudience;
    // Works on local copies because this method is const: it derives the same default as
    // readContactInfo but neither caches nor stores it.
    if (!_contactLoaded) {
        const QString stored = preferences().getString(kContactInfoKey).value_or(QString());
        card = ContactCard::decode(stored);
        if (const std::optional<QString> storedAudience = preferences().getString(kContactAudienceKey)) {
            audience = ContactAudience::decode(*storedAudience);
        } else {
            audience = ContactAudience(true, !stored.isEmpty());
        }
    }
    // With nothing stored at all the default audience has paired peers, so a registered library is
    // invited. A note alone is enough to end the invitation.
    return card.email().isEmpty() && card.phone().isEmpty() && card.note().isEmpty() && audience.pairedPeers();
}
