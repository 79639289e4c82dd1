// The directory's registration: this library's registration at the directory hub, the recovery after the
// hub refused its write credential, the secure-store copies of that credential and of the
// recovery code, and the start-up sequence. Neither secret is ever logged or shown.

#include <algorithm>
#include <cstdint>

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include "backends/hub_directory_backend.h"
#include "backends/relay_backend.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_location.h"
#include "state/hub_directory_registration.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "utils/errors.h"

namespace {

// Keeps one optional registration in step with the core and the hub, and copies its two secrets
// into the secure store. New registrations go through registerLibrary; an accepted answer passes
// to adopt, which holds it, clears the refusal count and backs up the secrets. A refused one goes
// to recoverAfterRefusal, which tries the recovery code, then a purge with a fresh registration,
// and otherwise counts towards the cool-down that ensureRegistered obeys. loadConfig and
// takeAccountRegistration fill the same state from the core. The object may be destroyed while a
// coroutine is suspended, hence the QPointer tests after a co_await.
std::optional<std::string> registrationText(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
}

}  // namespace

HubRegistration::HubRegistration(HubDirectoryParts& parts, QObject* parent) : QObject(parent), _parts(parts) {}

// Matches the error text anywhere and case-sensitively, so the refusal survives a prefix put
// before it, but a change in that wording would switch off the whole recovery path.
bool HubRegistration::isHubRefusal(const QString& error) { return error.contains(QLatin1String("Hub error 401:")); }

bool HubRegistration::available() const { return _parts.hub.hubDirectoryAvailable(); }

bool HubRegistration::hubEnabled() const {
    return preferences().getBool(QStringLiteral("hub_directory_enabled")).value_or(false);
}

// A held registration that is unlisted, which is what silentRegistration asks for, does not count
// as a choice by itself.
bool HubRegistration::participationChosen() const {
    // A listed registration was the user's choice too, made before.
    return hubEnabled() || preferences().getBool(QStringLiteral("remoteReachableEnabled")).value_or(false) ||
           (_config && _config->isListed);
}

// Only the onboarding flag is cached here. hubEnabled() reads its preference on each call, so the
// signal is what makes listeners ask again.
void HubRegistration::loadHubEnabled() {
    _onboardingSeen = preferences().getBool(QStringLiteral("hub_directory_onboarding_seen")).value_or(false);
    emit changed();
}

void HubRegistration::setHubEnabled(bool enabled) {
    preferences().setBool(QStringLiteral("hub_directory_enabled"), enabled);
    emit changed();
}

void HubRegistration::markDirectoryOnboardingSeen() {
    _onboardingSeen = true;
    preferences().setBool(QStringLiteral("hub_directory_onboarding_seen"), true);
    emit changed();
}

// An empty stored name counts as none; the fallback is the translated default title in the stored
// language, or in English when no language is stored.
QString HubRegistration::defaultLibraryName() const {
    const QString stored = preferences().getString(QStringLiteral("libraryName")).value_or(QString());
    if (!stored.isEmpty()) return stored;
    const QString language = preferences().getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en"));
    return TranslationService::translateByLocale(language, QStringLiteral("my_library_title"));
}

// For example "abcd efgh-1234" is cleaned to "ABCDEFGH1234" and returned as "ABCD-EFGH-1234",
// while "abc-1" has the wrong length and comes back as "ABC1". Formatting an already formatted
// code gives the same text.
QString HubRegistration::formatRecoveryCode(const QString& code) {
    static const QRegularExpression dropped(QStringLiteral("[\\s-]"));
    QString clean = code;
    clean.remove(dropped);
    clean = clean.toUpper();
    if (clean.size() != 12) return clean;
    return clean.left(4) + QLatin1Char('-') + clean.mid(4, 4) + QLatin1Char('-') + clean.mid(8, 4);
}

bool HubRegistration::inRefusalCooldown() const {
    if (_consecutive401Failures <= 0 || !_last401At) return false;
    // One failure gives index 0 (1 minute), two give 1 (5 minutes), three or more stay at 2 (15
    // minutes). After a second failure at 10:00:00 the cool-down still holds at 10:04:59 (299 <
    // 300 seconds) and is over at 10:05:00.
    const int index = std::clamp(_consecutive401Failures - 1, 0, 2);
    return _last401At->secsTo(_parts.now()) < qint64(kRefusalCooldownMinutes[index]) * 60;
}

// ---- The secure-store copies ----------------------------------------------------------------

QCoro::Task<bool> HubRegistration::backUpWriteToken() {
    // False covers a missing or empty token as well as a failed export or save. Exceptions end
    // here because a registration the hub accepted must not fail over its backup; adopt remembers
    // the false result and the next registerLibrary tries again.
    QPointer<HubRegistration> self(this);
    try {
        const std::optional<QString> token = co_await _parts.hub.hubDirectoryExportWriteToken();
        if (!self || !token || token->isEmpty()) co_return false;
        const QString tokenText = *token;
        co_await _parts.auth.saveHubWriteToken(tokenText);
        co_return true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: write_token Keychain backup FAILED: ") +
                                    errorText(std::current_exception()) + QStringLiteral(". Will retry on next profile update.");
    }
    co_return false;
}

// Reports no result: a failure is only logged, and loadConfig copies the code again when it finds
// none in the secure store.
QCoro::Task<> HubRegistration::backUpRecoveryCode() {
    try {
        const std::optional<QString> code = co_await _parts.hub.hubDirectoryGetRecoveryCode();
        if (code && !code->isEmpty()) {
            const QString codeText = *code;
            co_await _parts.auth.saveHubRecoveryCode(codeText);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: recovery_code Keychain backup FAILED: ") +
                                errorText(std::current_exception());
    }
}

// The fields change before the first co_await, so other code already sees the new registration and
// a cleared refusal state while the backups run. It does not emit changed() itself; the callers do
// that once they are finished.
QCoro::Task<> HubRegistration::adopt(corewire::CoreDirectoryConfig config) {
    QPointer<HubRegistration> self(this);
    _config = DirectoryConfig::fromCore(config);
    _configRead = true;
    _consecutive401Failures = 0;
    _last401At.reset();
    _keychainRecovery = false;
    const bool backedUp = co_await backUpWriteToken();
    if (!self) co_return;
    _pendingWriteTokenBackup = !backedUp;
    co_await backUpRecoveryCode();
}

// Ends the loading state for both registerLibrary and loadConfig. Set _config and _error before
// calling it, since listeners read them on this signal.
void HubRegistration::finishRegistering() {
    _isLoading = false;
    emit changed();
}

// ---- Registering ------------------------------------------------------------------------------

QCoro::Task<bool> HubRegistration::registerLibrary(corewire::CoreRegisterParams params) {
    // Takes the parameters by value so that they live in the coroutine frame across every
    // suspension and can be sent again unchanged by the recovery.
    QPointer<HubRegistration> self(this);
    _isLoading = true;
    _error.reset();
    emit changed();
    // An earlier backup that failed gets another try here. If it fails again the flag stays set
    // and the registration goes ahead regardless.
    if (_pendingWriteTokenBackup) {
        const bool backedUp = co_await backUpWriteToken();
        if (!self) co_return false;
        if (backedUp) {
            _pendingWriteTokenBackup = false;
            qInfo().noquote() << QStringLiteral("HubDirectoryProvider: pending Keychain backup succeeded");
        }
    }
    // Values the caller supplied win. Filling the gaps before the first attempt means the retries
    // in recoverAfterRefusal carry the same device fields.
    if (!params.deviceModel) params.deviceModel = registrationText(_device.getDeviceModel());
    if (!params.deviceFingerprint) params.deviceFingerprint = registrationText(_device.getDeviceFingerprint());
    if (!params.appVersion) params.appVersion = registrationText(_device.getAppVersion());
    if (!params.avatarConfig) params.avatarConfig = registrationText(preferences().getString(QStringLiteral("avatarConfig")));

    QString failure;
    std::optional<corewire::CoreDirectoryConfig> registered;
    // The exception is turned into text because co_await is not allowed inside a catch handler,
    // and the recovery below has to await.
    try {
        registered = co_await _parts.hub.hubDirectoryRegister(params);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return false;
    if (registered) {
        const corewire::CoreDirectoryConfig config = *registered;
        co_await adopt(config);
        if (!self) co_return false;
        finishRegistering();
        co_return true;
    }
    // Set before the recovery, which may replace it with a later error. If the recovery fails
    // without doing so, the original refusal text remains for the screen.
    _error = failure;
    // Other failures, such as an unreachable hub, skip the recovery and so never add to the
    // cool-down.
    if (isHubRefusal(failure)) {
        const bool recovered = co_await recoverAfterRefusal(params);
        if (!self) co_return false;
        if (recovered) {
            _error.reset();
            finishRegistering();
            co_return true;
        }
    }
    qWarning().noquote() << QStringLiteral("HubDirectoryProvider register error: ") + failure;
    finishRegistering();
    co_return false;
}

// Example: with the count at 0, a refusal tries the recovery code and then a fresh registration;
// if both fail the count becomes 1. The next refusal goes straight to the counting at the end,
// making it 2 and the wait 5 minutes. Any success passes through adopt, which sets the count back
// to 0.
QCoro::Task<bool> HubRegistration::recoverAfterRefusal(corewire::CoreRegisterParams params) {
    QPointer<HubRegistration> self(this);
    // Only the first refusal in a row (or the one right after the secure store's credential
    // was installed) tries to come back; the others count towards the cool-down.
    if (_consecutive401Failures == 0 || _keychainRecovery) {
        // The held registration's id comes first because that is the one to recover;
        // silentRegistration puts the library UUID into params whatever _config holds.
        const QString nodeId = _config ? _config->nodeId : QString::fromStdString(params.nodeId);
        std::optional<QString> code = co_await _parts.hub.hubDirectoryGetRecoveryCode();
        if (!self) co_return false;
        // The secure store's copy is only a fallback for when the core has no code or an empty
        // one.
        if (!code || code->isEmpty()) {
            code = co_await _parts.auth.getHubRecoveryCode();
            if (!self) co_return false;
        }
        if (code && !code->isEmpty()) {
            qInfo().noquote() << QStringLiteral("HubDirectoryProvider: 401 detected, attempting recovery with stored code");
            const QString codeText = *code;
            // Stays empty when the hub rejects the code or the call throws, which leads on to the
            // purge below.
            std::optional<corewire::CoreDirectoryConfig> recovered;
            try {
                recovered = co_await _parts.hub.hubDirectoryRecover(nodeId, codeText);
            } catch (...) {
                qWarning().noquote() << QStringLiteral("HubDirectoryProvider: recovery_code attempt failed: ") +
                                            errorText(std::current_exception());
            }
            if (!self) co_return false;
            if (recovered) {
                const corewire::CoreDirectoryConfig config = *recovered;
                co_await adopt(config);
                if (!self) co_return false;
                qInfo().noquote() << QStringLiteral("HubDirectoryProvider: 401 recovery via recovery_code succeeded");
                // The recovery brings the old registration back; what this call was asked to
                // change still has to reach the hub, once, with the new credential.
                try {
                    const corewire::CoreDirectoryConfig updated = co_await _parts.hub.hubDirectoryRegister(params);
                    if (!self) co_return false;
                    co_await adopt(updated);
                } catch (...) {
                    // The recovered registration stays in _config because adopt has already run;
                    // false only says that the requested change did not get through. Leaving here
                    // also skips the failure count, so no cool-down starts.
                    if (self) _error = errorText(std::current_exception());
                    co_return false;
                }
                // adopt returns quietly when the object is destroyed during its backups, so the
                // pointer is tested once more.
                co_return static_cast<bool>(self);
            }
        }
        QString line = QStringLiteral("HubDirectoryProvider: 401 detected, purging stale config and retrying fresh registration");
        if (_keychainRecovery) line += QStringLiteral(" (Keychain recovery)");
        qInfo().noquote() << line;
        // Both copies of the refused credential must go. If the secure store kept its own, the
        // next loadConfig would find the core empty and import that same token again through
        // recoverFromSecureStore.
        co_await _parts.hub.hubDirectoryPurgeConfig();
        if (!self) co_return false;
        co_await _parts.auth.deleteHubWriteToken();
        if (!self) co_return false;
        // Listeners see the library as unregistered while the retry runs, and it stays so if the
        // retry fails.
        _config.reset();
        _keychainRecovery = false;
        emit changed();
        std::optional<corewire::CoreDirectoryConfig> fresh;
        try {
            fresh = co_await _parts.hub.hubDirectoryRegister(params);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("HubDirectoryProvider: 401 recovery retry failed: ") +
                                        errorText(std::current_exception());
        }
        if (!self) co_return false;
        if (fresh) {
            const corewire::CoreDirectoryConfig config = *fresh;
            co_await adopt(config);
            if (!self) co_return false;
            qInfo().noquote() << QStringLiteral("HubDirectoryProvider: 401 recovery succeeded");
            co_return true;
        }
    }
    ++_consecutive401Failures;
    _last401At = _parts.now();
    // Uses the same index as inRefusalCooldown, so the logged wait matches the real one. It is
    // computed after the increment: failure 1 logs 1 minute, failure 4 logs 15.
    const int minutes = kRefusalCooldownMinutes[std::clamp(_consecutive401Failures - 1, 0, 2)];
    qWarning().noquote() << QStringLiteral("HubDirectoryProvider: 401 failure #%1, next retry after %2 min")
                                .arg(_consecutive401Failures)
                                .arg(minutes);
    co_return false;
}

// ---- Reading the registration -------------------------------------------------------------------

QCoro::Task<bool> HubRegistration::ensureConfigRead() {
    // True means the answer is known, even when that answer is "not registered". After a failed
    // read _configRead stays false, so the next call reads again.
    if (_config || _configRead) co_return true;
    QPointer<HubRegistration> self(this);
    try {
        const std::optional<corewire::CoreDirectoryConfig> config = co_await _parts.hub.hubDirectoryGetConfig();
        if (!self) co_return false;
        // _config is tested again because a registration may have been adopted while the read was
        // suspended, and the older answer must not overwrite it.
        if (config && !_config) _config = DirectoryConfig::fromCore(*config);
        _configRead = true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: reading the registration failed: ") +
                                    errorText(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> HubRegistration::recoverFromSecureStore() {
    // Gives nothing when the secure store holds no token, when the import fails or when a call
    // throws; loadConfig then treats the library as unregistered.
    QPointer<HubRegistration> self(this);
    try {
        const std::optional<QString> token = co_await _parts.auth.getHubWriteToken();
        if (!self || !token || token->isEmpty()) co_return std::nullopt;
        const QString libraryUuid = co_await _parts.auth.getOrCreateLibraryUuid();
        if (!self) co_return std::nullopt;
        const QString tokenText = *token;
        QString failure;
        const bool imported = co_await _parts.hub.hubDirectoryImportWriteToken(libraryUuid, tokenText, &failure);
        if (!self) co_return std::nullopt;
        if (!imported) {
            // Kept apart from _error, so a load that otherwise ran normally can still explain why
            // the stored credential did not help.
            _credentialError = failure;
            co_return std::nullopt;
        }
        qInfo().noquote() << QStringLiteral("HubDirectoryProvider: recovered write_token from Keychain");
        // Importing the token does not settle whether the hub will accept it at the next
        // registration. The flag allows recoverAfterRefusal one full attempt then, even when
        // earlier refusals have been counted.
        _keychainRecovery = true;
        // Awaited inside the try block so that a failed read is caught here instead of reaching
        // loadConfig.
        co_return co_await _parts.hub.hubDirectoryReadConfig();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: Keychain recovery failed: ") +
                                    errorText(std::current_exception());
    }
    co_return std::nullopt;
}

// Assigns _config directly instead of calling adopt, so a plain load leaves the refusal count and
// the cool-down as they were.
QCoro::Task<> HubRegistration::loadConfig() {
    QPointer<HubRegistration> self(this);
    _isLoading = true;
    _error.reset();
    _credentialError.reset();
    emit changed();
    try {
        std::optional<corewire::CoreDirectoryConfig> config = co_await _parts.hub.hubDirectoryReadConfig();
        if (!self) co_return;
        if (!config) {
            config = co_await recoverFromSecureStore();
            if (!self) co_return;
        }
        // Finding nothing in either the core or the secure store clears a registration held until
        // now; only an exception keeps it.
        _config = config ? std::optional(DirectoryConfig::fromCore(*config)) : std::nullopt;
        _configRead = true;
        if (_config) {
            const std::optional<QString> stored = co_await _parts.auth.getHubRecoveryCode();
            if (!self) co_return;
            if (!stored || stored->isEmpty()) co_await backUpRecoveryCode();
            if (!self) co_return;
        }
    } catch (...) {
        // A read that failed says nothing about the registration: the held one stays.
        if (!self) co_return;
        _error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider loadConfig error: ") + *_error;
    }
    finishRegistering();
}

// Returns without a signal when the core has no registration, leaving the held one in place. It
// touches neither the loading flag nor _error, and a failure is only logged.
QCoro::Task<> HubRegistration::takeAccountRegistration() {
    QPointer<HubRegistration> self(this);
    try {
        const std::optional<corewire::CoreDirectoryConfig> config = co_await _parts.hub.hubDirectoryReadConfig();
        if (!self || !config) co_return;
        co_await adopt(*config);
    } catch (...) {
        if (!self) co_return;
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider takeAccountRegistration error: ") +
                                    errorText(std::current_exception());
    }
    if (self) emit changed();
}

// ---- The callers ------------------------------------------------------------------------------

HubRegistration::CurrentLocation HubRegistration::currentLocation() const {
    // Without a known city, or with sharing off, neither value is returned, so the country is
    // never sent alone. A stored " fr " becomes "FR"; a blank country is dropped while the city id
    // is still sent.
    const std::optional<int64_t> cityId = _parts.location->localCityId();
    if (!cityId || !preferences().getBool(QStringLiteral("hub_share_city")).value_or(false)) return {};
    std::optional<QString> country = preferences().getString(QStringLiteral("hub_local_location_city_country"));
    if (country) *country = country->trimmed().toUpper();
    if (country && country->isEmpty()) country.reset();
    return {country, cityId};
}

// A missing relay, an empty address and a failed read all give empty credentials, so that relay
// trouble does not stop a registration. An address without a mailbox id is returned alone.
QCoro::Task<HubRelayCredentials> HubRegistration::relayCredentials() {
    HubRelayCredentials none;
    try {
        const std::optional<RelayConfig> relay = co_await _parts.relay.getRelayConfig();
        if (!relay || relay->relayUrl.isEmpty()) co_return none;
        HubRelayCredentials out;
        out.relayUrl = relay->relayUrl;
        if (!relay->mailboxId.isEmpty()) out.mailboxId = relay->mailboxId;
        co_return out;
    } catch (...) {
        // Logged by the backend; no relay to publish.
    }
    co_return none;
}

// With a registration held, its id and listing values are carried over so that an update does not
// change them. Without one, the id is the library UUID and the listing fields keep the defaults of
// the parameter type.
QCoro::Task<corewire::CoreRegisterParams> HubRegistration::registrationFromConfig(QString displayName) {
    QPointer<HubRegistration> self(this);
    corewire::CoreRegisterParams p;
    if (_config) {
        p.nodeId = _config->nodeId.toStdString();
        p.isListed = _config->isListed;
        p.requiresApproval = _config->requiresApproval;
        p.acceptFrom = _config->acceptFrom.toStdString();
        p.allowBorrowing = _config->allowBorrowing;
    } else {
        const QString libraryUuid = co_await _parts.auth.getOrCreateLibraryUuid();
        p.nodeId = libraryUuid.toStdString();
    }
    p.displayName = displayName.toStdString();
    const int64_t books = co_await _parts.hub.hubDirectoryBookCount();
    // The record holds 32 bits: a count of 3000000000 is sent as 2147483647 and a negative one as
    // 0, where a bare cast could give a wrong number.
    p.bookCount = static_cast<int32_t>(std::clamp<int64_t>(books, 0, INT32_MAX));
    const std::optional<QString> key = co_await _parts.hub.localX25519PublicKey();
    p.x25519PublicKey = registrationText(key);
    const HubRelayCredentials relay = co_await relayCredentials();
    p.relayUrl = registrationText(relay.relayUrl);
    p.relayMailboxId = registrationText(relay.mailboxId);
    // currentLocation reads members, so it is skipped once the object is gone. The parameters then
    // lack a location, and the caller has to test its own pointer before using them.
    if (!self) co_return p;
    const CurrentLocation here = currentLocation();
    p.locationCountry = registrationText(here.country);
    p.locationCityId = here.cityId;
    co_return p;
}

// Starts from the shared parameters and then overrides the id and the listing values, even those
// of a held registration. It does not look at the cool-down; that check belongs to
// ensureRegistered.
QCoro::Task<bool> HubRegistration::silentRegistration() {
    QPointer<HubRegistration> self(this);
    try {
        const QString name = defaultLibraryName();
        corewire::CoreRegisterParams p = co_await registrationFromConfig(name);
        if (!self) co_return false;
        const QString libraryUuid = co_await _parts.auth.getOrCreateLibraryUuid();
        p.nodeId = libraryUuid.toStdString();
        p.isListed = false;
        // Follows wait for approval: the paired peers are approved by their reconciliation, a
        // stranger who learnt the library's UUID is not let in unasked.
        p.requiresApproval = true;
        p.acceptFrom = "anyone";
        p.allowBorrowing = false;
        p.website.reset();
        if (!self) co_return false;
        co_return co_await registerLibrary(p);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider _ensureSilentRegistration error: ") +
                                    errorText(std::current_exception());
    }
    co_return false;
}

// The order of the checks matters: a held registration answers true at once, even during a
// cool-down or without a choice, and nothing is sent until the other two checks have passed.
QCoro::Task<bool> HubRegistration::ensureRegistered() {
    if (_config) co_return true;
    if (!participationChosen()) {
        qInfo().noquote() << QStringLiteral("HubDirectory: not registering, taking part was not chosen");
        co_return false;
    }
    if (inRefusalCooldown()) {
        qInfo().noquote() << QStringLiteral("HubDirectory: ensureRegistered skipped (401 cooldown)");
        co_return false;
    }
    QPointer<HubRegistration> self(this);
    const bool registered = co_await silentRegistration();
    if (!self) co_return false;
    // Reads the core's own view of the new registration. The result still reports the
    // registration, even if this reload fails.
    if (registered) co_await loadConfig();
    co_return registered;
}
