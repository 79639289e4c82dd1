/*
 * Runs start-up as one coroutine, runStartup, which calls the helpers in a fixed order. Settings
 * and the local session come before platform initialisation, whose outcome decides whether the
 * library-hosting steps run at all. In that branch the port from startCoreServer feeds both the
 * announcement and the relay set-up, and one Identity is filled by initIdentity and then read by
 * announceLibrary. The helpers that are awaited log their own failures and return normally, so a
 * later step must cope with what an earlier one left empty.
 */
#include "startup_sequence.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <qcoro/qcorotimer.h>

#include "state/app_globals.h"
#include "backends/backends.h"
#include "backends/profile_backend.h"
#include "backends/settings_backend.h"
#include "platform/env_config.h"
#include "config/local_session.h"
#include "services/core_session.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "state/settings_sync.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/device_service.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"

// The special members are defaulted here because the header only forward-declares ThemeProvider,
// and the unique_ptr that holds it needs the complete type to destroy it.
StartupResult::StartupResult() = default;
StartupResult::~StartupResult() = default;
StartupResult::StartupResult(StartupResult&&) noexcept = default;
StartupResult& StartupResult::operator=(StartupResult&&) noexcept = default;

namespace startup {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Takes the callback by value: the task is spawned rather than awaited, so its frame must own what
// it calls. A sweep that frees nothing logs nothing; 1572864 bytes are logged as 1.5 MB.
QCoro::Task<> sweepOrphanCovers(std::function<QCoro::Task<qint64>()> sweep) {
    const qint64 freed = co_await sweep();
    if (freed > 0) {
        logLine(QStringLiteral("Reclaimed ") + QString::number(static_cast<double>(freed) / 1048576.0, 'f', 1) +
            QStringLiteral(" MB of orphaned cover files"));
    }
}

// One try block covers the whole sequence, so a throw skips the steps after it, including the
// session save, and start-up goes on with what was already loaded.
QCoro::Task<> loadSettingsEarly(ThemeProvider& settings, PreferencesStore& preferences,
                                const StartupSubsystems& subsystems) {
    try {
        settings.loadSettings();
        co_await subsystems.configurePeerCoverCache(settings.peerCoverCacheCapMb());
        // Not awaited, so start-up does not wait for the sweep, and an error inside it does not
        // reach the catch below.
        zone::spawn(sweepOrphanCovers(subsystems.sweepOrphanCoverFiles));
        AuthService auth;
        // An install that finished its setup gets a new session only when none is present.
        // Otherwise the defaults are initialised and a session is saved without asking.
        if (settings.isSetupComplete()) {
            if (!co_await auth.isLoggedIn()) {
                co_await local_session::save(auth);
                logLine(QStringLiteral("✅ Existing install: auto-logged in as admin"));
            }
        } else {
            settings.initializeDefaults();
            co_await local_session::save(auth);
            logLine(QStringLiteral("✅ First launch: auto-logged in as admin"));
        }
        const QString hierarchical = QStringLiteral("enableHierarchicalTags");
        // An absent key leaves the global at its current value, and value_or does the same when
        // the key is there but yields no bool.
        if (preferences.containsKey(hierarchical)) {
            hierarchicalTagsEnabled = preferences.getBool(hierarchical).value_or(hierarchicalTagsEnabled);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error loading settings early: ") + errorText(std::current_exception());
    }
}

// Uses two separate try blocks so that a failed device lookup still lets the current name reach
// the library settings. A customised name is not replaced, but it is synced as well.
QCoro::Task<> nameLibraryFromDevice(ThemeProvider& settings, SettingsBackend& librarySettings,
                                    const std::function<std::optional<QString>()>& deviceName) {
    logLine(QStringLiteral("Library name: customized=") + boolText(settings.libraryNameCustomized()) +
        QStringLiteral(", current=") + quoted(settings.libraryName()));
    if (!settings.libraryNameCustomized()) {
        try {
            const std::optional<QString> device = deviceName();
            logLine(QStringLiteral("Device name result: ") + quoted(device.value_or(QStringLiteral("null"))));
            // An unknown or empty device name keeps the current library name.
            if (device && !device->isEmpty()) {
                settings.setLibraryName(settings.buildDefaultLibraryName(device));
                logLine(QStringLiteral("Library name set from device: ") + settings.libraryName());
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Device name fallback (non-fatal): ") +
                                        errorText(std::current_exception());
        }
    }
    try {
        co_await librarySettings.updateLibraryName(settings.libraryName());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Startup library name sync (non-fatal): ") +
                                    errorText(std::current_exception());
    }
}

// The port the server listens on; the asked one when it reported none.
QCoro::Task<int> startCoreServer() {
    // Starts as the port to ask for and is replaced only by a port the core reports. If 8000 were
    // asked for and 8001 bound, 8001 would go to ApiService and to the caller; after a failed
    // start the caller still gets 8000.
    int inUse = ApiService::portSettings().defaultPort;
    try {
        const std::optional<uint16_t> bound = co_await core_session::startServer(static_cast<uint16_t>(inUse));
        if (bound) {
            inUse = *bound;
            ApiService::setHttpPort(inUse);
            logLine(QStringLiteral("FFI: HTTP server confirmed running on port ") + QString::number(inUse));
            co_await ApiService::refreshPortConflictDiagnosis();
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("FFI: Failed to start HTTP server: ") + errorText(std::current_exception());
    }
    co_return inUse;
}

// Filled step by step, so a UUID without keys is a normal state, for instance when the core could
// not initialise the identity.
struct Identity {
    std::optional<QString> uuid;
    std::optional<QString> ed25519;
    std::optional<QString> x25519;
};

// A missing key, a null and a non-string value all give nullopt; an empty string counts as
// present.
std::optional<QString> optionalText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QCoro::Task<> initIdentity(Identity& identity) {
    try {
        AuthService auth;
        // Stored in the caller's struct before the core is called: the catch below needs the UUID
        // to offer recovery, and announceLibrary can reuse it after a failure.
        identity.uuid = co_await auth.getOrCreateLibraryUuid();
        co_await core_session::initIdentityFfi(*identity.uuid);
        const QString keys = co_await core_session::getPublicKeysFfi();
        // Text that is not a JSON object parses to an empty object, so both keys stay unset
        // without a throw and the log line shows hasKeys=false.
        const QJsonObject object = QJsonDocument::fromJson(keys.toUtf8()).object();
        identity.ed25519 = optionalText(object, "ed25519");
        identity.x25519 = optionalText(object, "x25519");
        logLine(QStringLiteral("E2EE: Identity initialized (hasKeys=") + boolText(identity.ed25519.has_value()) +
            QStringLiteral(")"));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        // Recovery needs both the core's error code in the message and a known UUID, which is left
        // in a global for later. Any other failure is just logged.
        if (error.contains(QLatin1String("E_IDENTITY_DECRYPT_FAILED")) && identity.uuid) {
            pendingIdentityRecoveryUuid = identity.uuid;
            qWarning().noquote() << QStringLiteral("E2EE: Identity decryption failed; recovery dialog will be shown");
        } else {
            qWarning().noquote() << QStringLiteral("E2EE: Identity init failed (non-blocking): ") + error;
        }
    }
}

// Asks for the UUID again when initIdentity failed before getting one; missing keys are passed on
// as nullopt. The result of startAnnouncing is not checked, so discovery starts even after a
// false, whereas a throw skips it.
QCoro::Task<> announceLibrary(const ThemeProvider& settings, int port, Identity& identity,
                              const StartupSubsystems& subsystems) {
    try {
        if (!identity.uuid) {
            AuthService auth;
            identity.uuid = co_await auth.getOrCreateLibraryUuid();
        }
        co_await subsystems.startAnnouncing(settings.libraryName(), port, identity.uuid, identity.ed25519,
                                            identity.x25519);
        co_await subsystems.startDiscovery();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("mDNS: Init failed (non-blocking): ") + errorText(std::current_exception());
    }
}

// Needs status 200, an object body and a relay_url that is neither absent nor null. {"relay_url":
// null} gives false, while an empty string would give true.
bool replyShowsRelay(const HttpResponse& response) {
    if (response.statusCode != 200 || !response.body || !response.body->isObject()) return false;
    const QJsonValue url = response.body->toObject().value(QStringLiteral("relay_url"));
    return !url.isUndefined() && !url.isNull();
}

// An HTTP failure reads as "not configured"; other failures are passed on.
QCoro::Task<bool> relayConfigured(HttpClient& client) {
    try {
        co_return replyShowsRelay(co_await client.get(QStringLiteral("/api/peers/relay/config")));
    } catch (const HttpError&) {
    }
    co_return false;
}

// Used for the polls after the set-up request, where one failed request must not end the loop.
QCoro::Task<bool> relayConfiguredLenient(HttpClient& client) {
    try {
        co_return co_await relayConfigured(client);
    } catch (...) {
        // A failed poll counts as unconfigured, and the polls log nothing.
        co_return false;
    }
}

}  // namespace

// An empty descriptive name and a throw both fall through to the host name. With nullopt,
// nameLibraryFromDevice leaves the name alone.
std::optional<QString> getDeviceName() {
    try {
        const QString pretty = DeviceService::linuxDeviceInfo().prettyName;
        if (!pretty.isEmpty()) return pretty;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("_getDeviceName error: ") + errorText(std::current_exception());
    }
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) return std::nullopt;
    return host;
}

QCoro::Task<> relayAutoSetup(int port, QString hubUrl, std::chrono::milliseconds pollDelay) {
    // Its own client: no session header and no time-outs.
    HttpClient::Options clientOptions;
    clientOptions.baseUrl = QString::fromLatin1("http://localhost:") + QString::number(port);
    HttpClient client(clientOptions);
    QJsonObject setup;
    setup.insert(QString::fromLatin1("relay_url"), hubUrl);
    try {
        // The strict check: an HTTP error counts as unconfigured and leads to the set-up request,
        // but any other failure goes to the catch and nothing is posted.
        if (co_await relayConfigured(client)) co_return;
        co_await client.post(QString::fromLatin1("/api/peers/relay/setup"), QJsonValue(setup));
        // With the default delay of 300 ms the polls come at about 0, 300 and 600 ms plus request
        // time. There is no wait after the third, and running out of polls is not logged.
        for (int poll = 1; poll <= 3; ++poll) {
            if (co_await relayConfiguredLenient(client)) co_return;
            if (poll < 3) co_await QCoro::sleepFor(pollDelay);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Relay: Auto-setup failed (non-blocking): ") +
                                    errorText(std::current_exception());
    }
}

// Takes the options by value so that they live in the coroutine frame; the subsystems reference
// below points into them across each co_await.
QCoro::Task<StartupResult> runStartup(StartupOptions options) {
    StartupResult result;
    if (env_config::load(options.envPath)) result.environment = env_config::all();

    PreferencesStore& preferences = PreferencesStore::instance();
    TranslationService::loadFromCache(preferences);
    if (options.translationsRoot.isEmpty()) {
        TranslationService::loadTranslations();
    } else {
        TranslationService::loadTranslations(options.translationsRoot);
    }

    // Held by pointer, so the reference taken next, also handed to a spawned task, keeps pointing
    // at the same object when the result is moved to the caller.
    result.settings = std::make_unique<ThemeProvider>(preferences);
    ThemeProvider& settings = *result.settings;
    const StartupSubsystems& subsystems = options.subsystems;
    co_await loadSettingsEarly(settings, preferences, subsystems);

    // Without a store of the caller's, platform initialisation shares the one the settings were
    // just loaded from.
    if (!options.platform.preferences) options.platform.preferences = &preferences;
    const bool coreLoaded = co_await platform_init::initializePlatform(options.platform);
    // The mode is known now: the run's one set of backends, which the store's remote steps
    // (module list, profile, library name), the steps below and the context all go through.
    result.backends = Backends::create({.coreLoaded = coreLoaded, .environment = result.environment});
    Backends& backends = *result.backends;

    if (backends.hostsLibrary()) {
        // A named value: GCC 12 mishandles a conditional's temporaries inside an awaited call.
        const std::function<std::optional<QString>()> deviceName =
            options.deviceName ? options.deviceName : std::function<std::optional<QString>()>(getDeviceName);
        co_await nameLibraryFromDevice(settings, backends.settings(), deviceName);
        const int port = co_await startCoreServer();
        // Spawned after the server start has been tried; the steps below do not wait for it.
        zone::spawn(SettingsSync::sendEnabledModules(settings, backends.profile(), backends.settings()));
        Identity identity;
        // Either setting needs the identity, but each then has its own step. With discovery off
        // and remote access on, the identity is initialised, the disabled line is logged and the
        // relay is set up.
        if (settings.networkDiscoveryEnabled() || settings.remoteReachableEnabled()) co_await initIdentity(identity);
        if (settings.networkDiscoveryEnabled()) {
            co_await announceLibrary(settings, port, identity, subsystems);
        } else {
            logLine(QStringLiteral("mDNS: Disabled by user preference"));
        }
        if (settings.remoteReachableEnabled()) co_await relayAutoSetup(port, ApiService::hubUrl(), options.relayPollDelay);
    }

    // Built in both modes and given shared ownership of the backends, but initialised only when
    // they host the library. The spawned task works on the heap object, which stays in place when
    // the result is moved.
    result.backupScheduler = subsystems.makeBackupScheduler(preferences, result.backends);
    if (backends.hostsLibrary()) zone::spawn(result.backupScheduler->initialize());
    co_return result;
}

}  // namespace startup
