#pragma once

// The directory state holder: this library's registration at the directory hub (absent while
// unregistered), the recovery from a refused registration, and the catalogue push with its
// "catalogue changed" mark. Created once at the application root.

#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/directory_config.h"

class AuthService;
class FfiService;

class HubDirectoryProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectoryProvider)

public:
    HubDirectoryProvider(FfiService& ffi, AuthService& auth, QObject* parent = nullptr);

    // True for the error text of a registration the hub refused; the relay publishing stops
    // retrying on it too.
    static bool isHubRefusal(const QString& error);

    const std::optional<DirectoryConfig>& config() const { return _config; }
    bool catalogChanged() const { return _catalogChanged; }
    const std::optional<QDateTime>& lastCatalogPush() const { return _lastCatalogPush; }

    // Reads the core's registration; when the core lost it, gives the core the write
    // credential kept in the secure store and reads again. Copies a recovery code the secure
    // store lacks.
    QCoro::Task<> load(QString libraryUuid);
    // Registers (or updates) with `params`. A refusal ("Hub error 401:") is met once: the
    // recovery code (the core's, else the secure store's) with a recovery and one more
    // registration; failing that, the registration is purged, the stored credential deleted
    // and the library registered afresh, once. False when it ends unregistered or refused.
    QCoro::Task<bool> registerLibrary(corewire::CoreRegisterParams params);
    // Pushes the catalogue; an answer of 0 or more is a success (clears the mark, notes the
    // time), -1 a failure (the mark stays).
    QCoro::Task<bool> syncCatalog();
    void markCatalogChanged();

signals:
    void changed();

private:
    QCoro::Task<bool> attempt(corewire::CoreRegisterParams params, QString* refusal);
    QCoro::Task<bool> recoverAfterRefusal(corewire::CoreRegisterParams params);
    // Keeps the registration and copies its credentials into the secure store.
    QCoro::Task<> adopt(corewire::CoreDirectoryConfig config);

    FfiService& _ffi;
    AuthService& _auth;
    std::optional<DirectoryConfig> _config;
    bool _catalogChanged = true;
    std::optional<QDateTime> _lastCatalogPush;
};
