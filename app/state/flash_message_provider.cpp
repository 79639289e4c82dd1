/*
 * Decides which banners show on a given path. Registered messages pass through the dismissals,
 * their excluded routes and their own condition, and stay hidden until loadDismissedFlags() has
 * succeeded. Peer flashes live in a separate list, newest first, which needs no loading; two
 * SeenPeers sets remember what was already announced, so a peer reported again does not bring back
 * a flash that was dismissed. Changes are announced through changed(), after which the visible
 * lists are computed afresh on request.
 */
#include "state/flash_message_provider.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/preferences_store.h"
#include "utils/errors.h"

namespace {

// A text member; null, absent or not a text count as absent.
std::optional<QString> textOf(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// An empty address or UUID names no peer: two peers without one are not the same.
std::optional<QString> nonEmptyTextOf(const QJsonObject& object, const QString& key) {
    std::optional<QString> text = textOf(object, key);
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

bool presentAndNotEmpty(const QJsonObject& object, const QString& key) {
    const std::optional<QString> text = textOf(object, key);
    return text && !text->isEmpty();
}

}  // namespace

// One shared key is enough: flashes with ids 4 and 9 but the same URL are one peer. Testing that
// the key is set keeps two flashes without a URL or UUID from matching on its absence.
bool EphemeralPeerFlash::isSamePeerAs(const EphemeralPeerFlash& other) const {
    if (other.id == id) return true;
    if (url && other.url == url) return true;
    if (libraryUuid && other.libraryUuid == libraryUuid) return true;
    return false;
}

// Keys are kept in separate sets rather than as whole flashes, so a peer is recognised later by
// whichever of them it still carries.
void FlashMessageProvider::SeenPeers::add(const EphemeralPeerFlash& flash) {
    _ids.insert(flash.id);
    if (flash.url) _urls.insert(*flash.url);
    if (flash.libraryUuid) _libraryUuids.insert(*flash.libraryUuid);
}

bool FlashMessageProvider::SeenPeers::contains(const EphemeralPeerFlash& flash) const {
    return _ids.contains(flash.id) || (flash.url && _urls.contains(*flash.url)) ||
           (flash.libraryUuid && _libraryUuids.contains(*flash.libraryUuid));
}

void FlashMessageProvider::SeenPeers::clear() {
    _ids.clear();
    _urls.clear();
    _libraryUuids.clear();
}

FlashMessageProvider::FlashMessageProvider(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), _preferences(preferences) {}

FlashMessageProvider::~FlashMessageProvider() = default;

void FlashMessageProvider::registerMessage(FlashMessageDefinition definition) {
    for (const FlashMessageDefinition& existing : _definitions) {
        if (existing.id == definition.id) return;
    }
    _definitions.append(std::move(definition));
    emit changed();
}

// Reads flags just for the messages registered so far, and does nothing after the first success,
// so registration has to come first. A failure leaves _loaded false, and a later call tries again.
QCoro::Task<> FlashMessageProvider::loadDismissedFlags() {
    if (_loaded) co_return;
    try {
        for (const FlashMessageDefinition& definition : _definitions) {
            if (_preferences.getBool(dismissedKey(definition.id)).value_or(false)) _dismissed.insert(definition.id);
        }
    } catch (...) {
        // Nothing registered shows this run; peer flashes are not affected.
        qWarning().noquote() << QStringLiteral("Flash dismissals could not be read: ") +
                                    errorText(std::current_exception());
        co_return;
    }
    _loaded = true;
    emit changed();
}

void FlashMessageProvider::markHasBooks() {
    if (_hasBooks) return;
    _hasBooks = true;
    emit changed();
}

// Forgetting the seen peers lets them be announced again. Registered messages and the stored
// dismissal flags are left as they are.
void FlashMessageProvider::reset() {
    _dismissed.clear();
    _hasBooks = false;
    _ephemeral.clear();
    _seenAny.clear();
    _seenConnected.clear();
    emit changed();
}

void FlashMessageProvider::dismiss(const QString& id) {
    // Hidden and announced before the store is touched, so a failing write cannot keep the banner
    // on screen.
    _dismissed.insert(id);
    emit changed();
    const FlashMessageDefinition* found = nullptr;
    for (const FlashMessageDefinition& definition : _definitions) {
        if (definition.id == id) {
            found = &definition;
            break;
        }
    }
    // An id with no registered message is stored too; only a registered one that does not ask for
    // persistence stops here.
    if (found && !found->persistDismissal) return;
    try {
        _preferences.setBool(dismissedKey(id), true);
    } catch (...) {
        // It stays dismissed for the run.
        qWarning().noquote() << QStringLiteral("Flash dismissal could not be stored: ") +
                                    errorText(std::current_exception());
    }
}

QList<FlashMessageDefinition> FlashMessageProvider::getVisibleFlashes(QWidget* context, const QString& path) const {
    QList<FlashMessageDefinition> visible;
    // Until the flags are read, a message dismissed in an earlier run would appear and then
    // vanish.
    if (!_loaded) return visible;
    for (const FlashMessageDefinition& definition : _definitions) {
        if (_dismissed.contains(definition.id)) continue;
        bool excluded = false;
        for (const QString& prefix : definition.excludedRoutes) {
            // A plain text prefix: "/books" excludes "/books/12" and also "/bookshelf".
            if (path.startsWith(prefix)) {
                excluded = true;
                break;
            }
        }
        if (excluded) continue;
        // The condition runs last, so it is not evaluated for dismissed or excluded messages. A
        // message without a condition never shows.
        if (!definition.shouldShow || !definition.shouldShow(context)) continue;
        visible.append(definition);
    }
    return visible;
}

QList<EphemeralPeerFlash> FlashMessageProvider::ephemeralOn(const QString& path) const {
    // The network screen lists the pending requests itself.
    if (!path.startsWith(QStringLiteral("/network"))) return _ephemeral;
    QList<EphemeralPeerFlash> connected;
    for (const EphemeralPeerFlash& flash : _ephemeral) {
        if (!flash.isPending) connected.append(flash);
    }
    return connected;
}

QList<EphemeralPeerFlash> FlashMessageProvider::visibleEphemeralFlashesOn(const QString& path) const {
    return ephemeralOn(path).mid(0, kEphemeralCap);
}

// Counts over the same filtered list as the visible flashes: 5 flashes give 3 shown and 2 over,
// but if 4 of them are pending, a "/network" path gives 1 shown and 0 over.
int FlashMessageProvider::ephemeralOverflowCountOn(const QString& path) const {
    const auto count = ephemeralOn(path).size();
    return count > kEphemeralCap ? int(count) - kEphemeralCap : 0;
}

void FlashMessageProvider::addEphemeralPeer(const EphemeralPeerFlash& flash, bool inviteContactCard) {
    if (flash.isPending) {
        // A request already announced is dropped even if its flash has since been dismissed, and
        // so is one from a peer already seen as connected.
        if (_seenAny.contains(flash) || _seenConnected.contains(flash)) return;
        _seenAny.add(flash);
        _ephemeral.prepend(flash);
        emit changed();
        return;
    }
    // Recorded whether or not a connected flash follows, so a late pending report of this peer
    // stays silent.
    _seenAny.add(flash);
    // The connection answers the request, so its pending flash goes, matched by any shared key
    // because the id may differ.
    const auto removed = _ephemeral.removeIf([&](const EphemeralPeerFlash& p) { return p.isPending && flash.isSamePeerAs(p); });
    // Without an invitation the peer is not added to _seenConnected, so a later call that does
    // invite can still show its flash. The signal is sent only if a pending flash was removed.
    if (!inviteContactCard || _seenConnected.contains(flash)) {
        if (removed > 0) emit changed();
        return;
    }
    _seenConnected.add(flash);
    _ephemeral.removeIf([&](const EphemeralPeerFlash& e) { return flash.isSamePeerAs(e); });
    _ephemeral.prepend(flash);
    emit changed();
}

// The seen sets are left untouched, which is what keeps the same peer from being announced again.
void FlashMessageProvider::dismissEphemeral(int id) {
    _ephemeral.removeIf([id](const EphemeralPeerFlash& e) { return e.id == id; });
    emit changed();
}

void FlashMessageProvider::dismissAllEphemeral() {
    _ephemeral.clear();
    emit changed();
}

EphemeralPeerFlash FlashMessageProvider::peerFlashFromJson(const QJsonObject& peer) {
    EphemeralPeerFlash flash;
    flash.isPending = peer.value(QStringLiteral("connection_status")).toString() == QStringLiteral("pending");
    // An id that is absent or not a whole JSON number, such as the text "12", becomes 0.
    flash.id = peer.value(QStringLiteral("id")).toInt();
    flash.name = textOf(peer, QStringLiteral("name")).value_or(QStringLiteral("Unknown"));
    flash.url = nonEmptyTextOf(peer, QStringLiteral("url"));
    flash.libraryUuid = nonEmptyTextOf(peer, QStringLiteral("library_uuid"));
    // Both parts must be non-empty texts; a relay address without a mailbox does not count as
    // credentials.
    flash.hasRelayCredentials =
        presentAndNotEmpty(peer, QStringLiteral("relay_url")) && presentAndNotEmpty(peer, QStringLiteral("mailbox_id"));
    return flash;
}
