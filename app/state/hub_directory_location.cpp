// The directory's location: where this library is and what it is called in the directory. A change
// is pushed by a new registration; one that cannot be pushed now waits in the preferences and is
// replayed at the next start-up.

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include "backends/hub_directory_backend.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_listing.h"
#include "state/hub_directory_location.h"
#include "state/hub_directory_registration.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace {

// The city chosen on this device, kept whether or not it is shared with the hub.
const QString kLocalCityIdKey = QStringLiteral("hub_local_location_city_id");
const QString kLocalCityCountryKey = QStringLiteral("hub_local_location_city_country");
const QString kShareCityKey = QStringLiteral("hub_share_city");
const QString kWebsiteKey = QStringLiteral("hub_website");
// The pending keys hold values the hub has not accepted yet; a successful push removes them.
const QString kPendingNameKey = QStringLiteral("hub_pending_display_name");
const QString kPendingCountryKey = QStringLiteral("hub_pending_location_country");
const QString kPendingCityIdKey = QStringLiteral("hub_pending_location_city_id");
const QString kPendingCityCountryKey = QStringLiteral("hub_pending_location_city_country");
// The city and country the hub last accepted, compared by ensureLocationCityCountryConsistency to
// decide whether a push is needed.
const QString kPushedCityIdKey = QStringLiteral("hub_last_pushed_location_city_id");
const QString kPushedCityCountryKey = QStringLiteral("hub_last_pushed_location_city_country");
// Set once the hub's profile has been read for a city, so that adoptHubCityIfLocalEmpty does its
// work a single time.
const QString kCityProbedKey = QStringLiteral("hub_city_backfill_probed");

// A stored text that trims to something.
std::optional<QString> locationPendingText(const PreferencesStore& prefs, const QString& key) {
    const std::optional<QString> stored = prefs.getString(key);
    // Blank text counts as absent. Other text is returned as stored, without trimming.
    if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
    return stored;
}

// City ids start at 1, so a missing, zero or negative number means no city.
std::optional<int64_t> locationCityIdOf(std::optional<int> stored) {
    if (!stored || *stored < 1) return std::nullopt;
    return *stored;
}

// What the pending city key holds: nothing pending, a pending clear (an absent id), or a city.
struct PendingCity {
    // Absent here means that the city is to be cleared on the hub, which differs from having no
    // PendingCity at all.
    std::optional<int64_t> cityId;
    std::optional<QString> country;
};

// Tells three states apart: a missing key is nothing pending, an empty text is a pending clear,
// and "42" is city 42. Text such as "abc" or "0" can never be pushed, so both keys are removed and
// nothing is pending.
std::optional<PendingCity> locationPendingCity(PreferencesStore& prefs) {
    const std::optional<QString> stored = prefs.getString(kPendingCityIdKey);
    if (!stored) return std::nullopt;
    if (stored->isEmpty()) return PendingCity{};
    bool ok = false;
    const qint64 id = stored->toLongLong(&ok);
    if (!ok || id <= 0) {
        prefs.remove(kPendingCityIdKey);
        prefs.remove(kPendingCityCountryKey);
        return std::nullopt;
    }
    return PendingCity{id, locationPendingText(prefs, kPendingCityCountryKey)};
}

}  // namespace

// The parts are held by reference and must outlive this object.
HubLocation::HubLocation(HubDirectoryParts& parts, QObject* parent) : QObject(parent), _parts(parts) {}

// Accepts exactly two letters after trimming and upper-casing: " fr " gives "FR", while "FRA" and
// "F1" give none.
std::optional<QString> HubLocation::sanitizeCountryCode(const QString& country) {
    static const QRegularExpression iso2(QStringLiteral("^[A-Z]{2}$"));
    const QString code = country.trimmed().toUpper();
    if (!iso2.match(code).hasMatch()) return std::nullopt;
    return code;
}

// A country that was passed in wins and costs no look-up. Otherwise the look-up is asked, if one
// is set and there is a city. A failed look-up is logged and treated as an unknown country, so
// callers never see its exception.
QCoro::Task<std::optional<QString>> HubLocation::resolveCityCountry(std::optional<int64_t> cityId,
                                                                             std::optional<QString> country) {
    if (country && !country->trimmed().isEmpty()) co_return country->trimmed().toUpper();
    if (!cityId || !_cityLookup) co_return std::nullopt;
    try {
        const std::optional<QString> found = co_await _cityLookup(*cityId);
        if (found && !found->isEmpty()) co_return found->toUpper();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectory: city country lookup failed: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

// ---- Local state ------------------------------------------------------------------------------

void HubLocation::setLocalCityId(std::optional<int64_t> cityId, std::optional<QString> country) {
    // An id below 1 is handled as a clear, which also removes both stored keys.
    if (cityId && *cityId < 1) cityId.reset();
    _localCityId = cityId;
    if (!cityId) {
        _localCityCountry.reset();
        preferences().remove(kLocalCityIdKey);
        preferences().remove(kLocalCityCountryKey);
    } else {
        preferences().setInt(kLocalCityIdKey, static_cast<int>(*cityId));
        if (country && !country->trimmed().isEmpty()) {
            _localCityCountry = country->trimmed().toUpper();
            preferences().setString(kLocalCityCountryKey, *_localCityCountry);
        }
    }
    emit changed();
    // The highlight depends on the local city, so it is reloaded after the new id is in place. The
    // reload is spawned, and this call returns without waiting for it.
    zone::spawn(_parts.listing->loadSameCityHighlight());
}

// Restores the stored choice and, unlike setLocalCityId, does not reload the same-city highlight.
void HubLocation::loadLocalCityId() {
    _localCityId = locationCityIdOf(preferences().getInt(kLocalCityIdKey));
    _localCityCountry = locationPendingText(preferences(), kLocalCityCountryKey);
    emit changed();
}

void HubLocation::loadShareCity() {
    // With nothing stored the city counts as not shared.
    _shareCity = preferences().getBool(kShareCityKey).value_or(false);
    emit changed();
}

void HubLocation::loadWebsite() {
    _website = preferences().getString(kWebsiteKey).value_or(QString());
    emit changed();
}

// Changes the local choice only. Telling the hub is left to the caller, as clearCity does with
// syncLocationCityId.
void HubLocation::setShareCity(bool share) {
    _shareCity = share;
    preferences().setBool(kShareCityKey, share);
    emit changed();
}

void HubLocation::setWebsite(const QString& website) {
    _website = website;
    preferences().setString(kWebsiteKey, website);
    emit changed();
}

// Clears the city here first, then on the hub if it was shared. A city that was never shared needs
// no push. If the clear cannot be pushed, syncLocationCityId stores it as pending, so it is not
// lost.
QCoro::Task<> HubLocation::clearCity() {
    // Read before setShareCity turns the flag off, since it decides whether the hub must be told.
    const bool wasShared = _shareCity;
    setLocalCityId(std::nullopt);
    if (!wasShared) co_return;
    setShareCity(false);
    try {
        co_await syncLocationCityId(std::nullopt);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectory: city clear push failed: ") + errorText(std::current_exception());
    }
}

// Drops the city only when both countries are known and differ. With a city in "FR", "de" drops it
// and returns true, while " fr " keeps it. A city whose country is unknown, or a code that is not
// valid, changes nothing. The hub is not told from here.
bool HubLocation::dropCityForCountryChange(const QString& country) {
    const std::optional<QString> code = sanitizeCountryCode(country);
    if (!_localCityId || !code || !_localCityCountry || _localCityCountry->isEmpty() || *_localCityCountry == *code) return false;
    qInfo().noquote() << QStringLiteral("HubDirectory: dropping city of ") + *_localCityCountry +
                             QStringLiteral(", country changed to ") + *code;
    setLocalCityId(std::nullopt);
    return true;
}

// ---- Pushes ----------------------------------------------------------------------------------------

QCoro::Task<bool> HubLocation::pushRegistration(corewire::CoreRegisterParams params) {
    // A push only updates an existing registration. The sync methods try to register first, and
    // the replay stops when there is none.
    if (!_parts.registration->config()) co_return false;
    co_return co_await _parts.registration->registerLibrary(std::move(params));
}

// The hub takes a whole registration, so the other values are rebuilt from the config around the
// new name. The config is checked again in pushRegistration, because it may be gone after the
// wait.
QCoro::Task<bool> HubLocation::pushDisplayName(QString name) {
    QPointer<HubLocation> self(this);
    if (!_parts.registration->config()) co_return false;
    const corewire::CoreRegisterParams p = co_await _parts.registration->registrationFromConfig(name);
    if (!self) co_return false;
    co_return co_await pushRegistration(p);
}

QCoro::Task<bool> HubLocation::pushCountry(QString country) {
    QPointer<HubLocation> self(this);
    if (!_parts.registration->config()) co_return false;
    const QString name = _parts.registration->defaultLibraryName();
    corewire::CoreRegisterParams p = co_await _parts.registration->registrationFromConfig(name);
    if (!self) co_return false;
    // Set after the parameters are rebuilt, so the new country replaces the one the config
    // supplied.
    p.locationCountry = country.toStdString();
    co_return co_await pushRegistration(p);
}

QCoro::Task<bool> HubLocation::pushCity(std::optional<int64_t> cityId, std::optional<QString> country) {
    QPointer<HubLocation> self(this);
    if (!_parts.registration->config()) co_return false;
    const QString name = _parts.registration->defaultLibraryName();
    corewire::CoreRegisterParams p = co_await _parts.registration->registrationFromConfig(name);
    if (!self) co_return false;
    // Both location fields are overwritten even when absent. A clear therefore sends no city id,
    // rather than repeating the one from the config.
    p.locationCountry = country ? std::optional(country->toStdString()) : std::nullopt;
    p.locationCityId = cityId;
    co_return co_await pushRegistration(p);
}

void HubLocation::storePendingCity(std::optional<int64_t> cityId, const std::optional<QString>& country) {
    // An empty text stands for a pending clear, and locationPendingCity reads it that way.
    // Removing the key instead would lose the clear.
    preferences().setString(kPendingCityIdKey, cityId ? QString::number(*cityId) : QString());
    if (cityId && country && !country->isEmpty()) preferences().setString(kPendingCityCountryKey, *country);
    else preferences().remove(kPendingCityCountryKey);
}

// Call this only after the hub accepted the push; a value recorded too early would make the
// consistency check skip a push that is still needed.
void HubLocation::recordLastPushedCity(std::optional<int64_t> cityId, const std::optional<QString>& country) {
    if (!cityId) {
        preferences().remove(kPushedCityIdKey);
        preferences().remove(kPushedCityCountryKey);
        return;
    }
    preferences().setInt(kPushedCityIdKey, static_cast<int>(*cityId));
    if (country && !country->isEmpty()) preferences().setString(kPushedCityCountryKey, *country);
    else preferences().remove(kPushedCityCountryKey);
}

// True means that the hub accepted the name. In the other cases the trimmed name is kept for
// replayPendingPushes, except that a blank name is refused and leaves an earlier pending one
// alone.
QCoro::Task<bool> HubLocation::syncDisplayName(QString name) {
    QPointer<HubLocation> self(this);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) co_return false;
    if (!_parts.registration->config()) co_await _parts.registration->ensureRegistered();
    if (!self) co_return false;
    // Checked again because ensureRegistered can return without having produced a config.
    if (_parts.registration->config()) {
        const bool pushed = co_await pushDisplayName(trimmed);
        if (!self) co_return false;
        // An older pending name has to go as well, or the next replay would overwrite the name
        // just accepted.
        if (pushed) preferences().remove(kPendingNameKey);
        else preferences().setString(kPendingNameKey, trimmed);
        co_return pushed;
    }
    preferences().setString(kPendingNameKey, trimmed);
    qInfo().noquote() << QStringLiteral("HubDirectory: displayName sync deferred (no config yet)");
    co_return false;
}

// Works like syncDisplayName, with its own pending key. The code is trimmed and upper-cased but
// not checked for two letters; sanitizeCountryCode does that.
QCoro::Task<bool> HubLocation::syncLocationCountry(QString country) {
    QPointer<HubLocation> self(this);
    const QString code = country.trimmed().toUpper();
    if (code.isEmpty()) co_return false;
    if (!_parts.registration->config()) co_await _parts.registration->ensureRegistered();
    if (!self) co_return false;
    if (_parts.registration->config()) {
        const bool pushed = co_await pushCountry(code);
        if (!self) co_return false;
        if (pushed) preferences().remove(kPendingCountryKey);
        else preferences().setString(kPendingCountryKey, code);
        co_return pushed;
    }
    preferences().setString(kPendingCountryKey, code);
    qInfo().noquote() << QStringLiteral("HubDirectory: locationCountry sync deferred (no config yet)");
    co_return false;
}

// Pushes a city, or a clear when the id is absent. The country is resolved first, so that the
// push, the pending entry and the last-pushed record all carry the same pair.
QCoro::Task<bool> HubLocation::syncLocationCityId(std::optional<int64_t> cityId, std::optional<QString> country) {
    QPointer<HubLocation> self(this);
    const std::optional<QString> resolved = co_await resolveCityCountry(cityId, country);
    if (!self) co_return false;
    if (!_parts.registration->config()) co_await _parts.registration->ensureRegistered();
    if (!self) co_return false;
    if (!_parts.registration->config()) {
        // No registration could be made, so the city or the clear waits for the replay.
        storePendingCity(cityId, resolved);
        qInfo().noquote() << QStringLiteral("HubDirectory: locationCityId sync deferred (no config yet)");
        co_return false;
    }
    const bool pushed = co_await pushCity(cityId, resolved);
    if (!self) co_return false;
    if (pushed) {
        preferences().remove(kPendingCityIdKey);
        preferences().remove(kPendingCityCountryKey);
        // Recorded only on success, together with the removal of the pending keys, so that the
        // consistency check finds the pair unchanged and does not push it again.
        recordLastPushedCity(cityId, resolved);
    } else {
        storePendingCity(cityId, resolved);
    }
    co_return pushed;
}

// ---- Start-up ---------------------------------------------------------------------------------------

QCoro::Task<> HubLocation::replayPendingPushes() {
    // Replays name, country and city one after another, each as a registration of its own. A
    // failed push keeps its key for a later replay and does not stop the next ones. The city comes
    // last, and since its push also sets the country, its country prevails over a pending one.
    QPointer<HubLocation> self(this);
    if (!_parts.registration->config()) co_return;
    if (const std::optional<QString> name = locationPendingText(preferences(), kPendingNameKey)) {
        qInfo().noquote() << QStringLiteral("HubDirectory: replaying pending displayName \"") + *name + QLatin1Char('"');
        const QString pending = *name;
        const bool pushed = co_await pushDisplayName(pending);
        if (!self) co_return;
        if (pushed) preferences().remove(kPendingNameKey);
    }
    if (const std::optional<QString> country = locationPendingText(preferences(), kPendingCountryKey)) {
        qInfo().noquote() << QStringLiteral("HubDirectory: replaying pending locationCountry \"") + *country + QLatin1Char('"');
        const QString pending = *country;
        const bool pushed = co_await pushCountry(pending);
        if (!self) co_return;
        if (pushed) preferences().remove(kPendingCountryKey);
    }
    if (const std::optional<PendingCity> city = locationPendingCity(preferences())) {
        const std::optional<int64_t> cityId = city->cityId;
        // The city may have been stored without a country, for instance after a failed look-up, so
        // it is looked up again here. For a clear there is no id and the result stays absent.
        const std::optional<QString> resolved = co_await resolveCityCountry(cityId, city->country);
        if (!self) co_return;
        qInfo().noquote() << QStringLiteral("HubDirectory: replaying pending locationCityId ") +
                                 (cityId ? QString::number(*cityId) : QStringLiteral("<clear>")) + QStringLiteral(" country=") +
                                 resolved.value_or(QStringLiteral("<unknown>"));
        const bool pushed = co_await pushCity(cityId, resolved);
        if (!self) co_return;
        if (pushed) {
            preferences().remove(kPendingCityIdKey);
            preferences().remove(kPendingCityCountryKey);
            recordLastPushedCity(cityId, resolved);
        }
    }
}

// Takes over the city the hub already has when this device has none. True only if a city was
// adopted.
QCoro::Task<bool> HubLocation::adoptHubCityIfLocalEmpty() {
    QPointer<HubLocation> self(this);
    if (!_parts.registration->config() || _localCityId || preferences().getBool(kCityProbedKey).value_or(false) ||
        preferences().containsKey(kPendingCityIdKey)) {
        co_return false;
    }
    std::optional<corewire::CoreHubProfile> profile;
    try {
        const QString nodeId = _parts.registration->config()->nodeId;
        profile = co_await _parts.hub.hubDirectoryGetProfile(nodeId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectory: own profile lookup failed for city adopt: ") +
                                    errorText(std::current_exception());
        // The probed mark stays unset after a failure, so a later call tries again.
        co_return false;
    }
    if (!self || !profile) co_return false;
    bool adopted = false;
    if (profile->locationCityId && *profile->locationCityId >= 1) {
        qInfo().noquote() << QStringLiteral("HubDirectory: adopting hub city %1 as local value").arg(*profile->locationCityId);
        // The hub already holds this city, so sharing is switched on to match. With sharing off,
        // ensureLocationCityCountryConsistency would pass this city over.
        setShareCity(true);
        const std::optional<QString> country =
            profile->locationCountry ? sanitizeCountryCode(QString::fromStdString(*profile->locationCountry)) : std::nullopt;
        setLocalCityId(profile->locationCityId, country);
        adopted = true;
    }
    // Set even when the hub had no city, so one answered profile request ends the probing.
    preferences().setBool(kCityProbedKey, true);
    co_return adopted;
}

// Pushes the shared local city again when the hub's last accepted pair differs from it. True means
// that a push was tried, not that it succeeded.
QCoro::Task<bool> HubLocation::ensureLocationCityCountryConsistency() {
    QPointer<HubLocation> self(this);
    // A city the user keeps to this device is never published by the repair.
    if (!_parts.registration->config() || !_localCityId || !preferences().getBool(kShareCityKey).value_or(false)) co_return false;
    const int64_t cityId = *_localCityId;
    const std::optional<QString> stored = preferences().getString(kLocalCityCountryKey);
    const std::optional<QString> country = co_await resolveCityCountry(cityId, stored);
    // Without a known country there is no pair to compare or repair.
    if (!self || !country) co_return false;
    const std::optional<int64_t> pushedId = locationCityIdOf(preferences().getInt(kPushedCityIdKey));
    // Both parts must match. With 42 and "FR" recorded, local city 42 with country "fr" resolves
    // to "FR" and needs no push; had 42 been recorded without a country, it would be pushed again.
    if (pushedId == cityId && preferences().getString(kPushedCityCountryKey) == country) co_return false;
    qInfo().noquote() << QStringLiteral("HubDirectory: location remediation: pushing cityId=%1 country=").arg(cityId) + *country;
    const bool pushed = co_await pushCity(cityId, country);
    if (!self) co_return true;
    // A failed push records nothing and stores nothing as pending; the pair still differs, so the
    // next call tries again.
    if (pushed) recordLastPushedCity(cityId, country);
    co_return true;
}
