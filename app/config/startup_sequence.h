#pragma once

// The start-up sequence: environment, translations, settings and the local session, platform
// initialisation and, in native mode, the core's server, identity, local-network announcement
// and relay; then the backup scheduler. Each step tolerates its own failure.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include "config/platform_init.h"
#include "config/startup_subsystems.h"

class Backends;
class ThemeProvider;

struct StartupOptions {
    QString envPath = QStringLiteral(".env");
    // Where the PO files are read from; the shipped resources when empty.
    QString translationsRoot;
    platform_init::Options platform;
    StartupSubsystems subsystems = StartupSubsystems::standard();
    std::chrono::milliseconds relayPollDelay{300};
    // The device's name; getDeviceName when unset.
    std::function<std::optional<QString>()> deviceName;
};

// What start-up hands to the application root.
struct StartupResult {
    StartupResult();
    ~StartupResult();
    StartupResult(StartupResult&&) noexcept;
    StartupResult& operator=(StartupResult&&) noexcept;

    // The run's one set of backends (Backends::create), in the mode the platform settled on:
    // the settings store's remote steps, the backup scheduler and the context go through it.
    // Declared first so that it outlives the settings store.
    std::shared_ptr<Backends> backends;
    std::unique_ptr<ThemeProvider> settings;
    QHash<QString, QString> environment;
    std::unique_ptr<BackupScheduler> backupScheduler;
};

namespace startup {

// No default argument: GCC 12 destroys an aggregate default of an awaited call twice.
QCoro::Task<StartupResult> runStartup(StartupOptions options);

// The operating system's descriptive name, else the host name, else nothing.
std::optional<QString> getDeviceName();

// Makes sure the core's relay is configured, setting it up with the hub address when it is not
// and polling for the result at most three times. Failures are logged, never thrown.
QCoro::Task<> relayAutoSetup(int port, QString hubUrl, std::chrono::milliseconds pollDelay);

}  // namespace startup
