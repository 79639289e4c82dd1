#pragma once

// This library's registration at the directory hub (absent while unregistered), made silently
// when needed, the recovery from a refused registration with its cool-down, the secure-store
// copies of the write credential and the recovery code, and the user's choice to take part.

#include <optional>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/directory_config.h"
#include "services/device_service.h"
#include "state/hub_directory_parts.h"

// The relay a registration publishes; none when the library has no relay.
struct HubRelayCredentials {
    std::optional<QString> relayUrl, mailboxId;
};

class HubRegistration final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRegistration)

public:
    explicit HubRegistration(HubDirectoryParts& parts, QObject* parent = nullptr);

    // True for the error text of a registration the hub refused; the relay publishing stops
    // retrying on it too.
    static bool isHubRefusal(const QString& error);
    // Whether the directory can be reached: through the core in this process only.
    bool available() const;
    // The user's choice to take part in the directory ("hub_directory_enabled", off unless set).
    bool hubEnabled() const;
    // Whether the user chose to reach the hub at all: the directory switched on, "Reachable from
    // anywhere" turned on, or the library listed. Until then nothing about the library is sent
    // to the hub by itself.
    bool participationChosen() const;

    const std::optional<DirectoryConfig>& config() const { return _config; }
    bool isRegistered() const { return _config.has_value(); }
    bool isLoading() const { return _isLoading; }
    // The last registration or read failure, for the screen that started it.
    const std::optional<QString>& error() const { return _error; }
    // Why the write credential kept in the secure store could not bring the registration back
    // (the hub refused it as forged or revoked, or could not be reached), for the user to see;
    // nothing after a load that needed none or that succeeded. Never holds the credential.
    const std::optional<QString>& credentialError() const { return _credentialError; }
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
    // Registers unlisted, whatever the cool-down: what a follow the user asked for does.
    QCoro::Task<bool> silentRegistration();
    // The registration is read from the core once when nothing loaded it before it is needed.
    QCoro::Task<bool> ensureConfigRead();
    // The parameters every registration shares: node id, name, listing values of the held
    // registration, book count, key, relay and the current location.
    QCoro::Task<corewire::CoreRegisterParams> registrationFromConfig(QString displayName);
    QCoro::Task<HubRelayCredentials> relayCredentials();

    // Three groups of four for a 12-character code, else the cleaned text.
    static QString formatRecoveryCode(const QString& code);
    int consecutive401Failures() const { return _consecutive401Failures; }
    bool inRefusalCooldown() const;
    // The name this library goes by in the directory when no other is given.
    QString defaultLibraryName() const;
    // 1, 5, then 15 minutes between silent registrations after refused recoveries.
    static constexpr int kRefusalCooldownMinutes[3] = {1, 5, 15};

    // For the tests: the device fields a registration carries.
    void setDeviceService(DeviceService device) { _device = std::move(device); }

signals:
    void changed();

private:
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
    void finishRegistering();
    CurrentLocation currentLocation() const;
    PreferencesStore& preferences() const { return _parts.preferences(); }

    HubDirectoryParts& _parts;
    DeviceService _device;
    std::optional<DirectoryConfig> _config;
    // The registration is read from the core once when nothing loaded it before a push.
    bool _configRead = false;
    std::optional<QString> _credentialError;
    bool _isLoading = false;
    std::optional<QString> _error;
    bool _onboardingSeen = true;
    int _consecutive401Failures = 0;
    std::optional<QDateTime> _last401At;
    bool _pendingWriteTokenBackup = false;
    bool _keychainRecovery = false;
};
