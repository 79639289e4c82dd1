#pragma once

// The values that identify this installation and authorise it towards servers, all kept in the
// secure store: login token and user, library id and UUID, hub write token and recovery code,
// the automatic-backup passphrase. None of them is ever logged.

#include <memory>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

class SecureStorageInterface;

class AuthService final {
public:
    AuthService() = default;

    // The process-wide store, created on first use over the platform keyring.
    static SecureStorageInterface& storage();
    // Replaces the store and forgets the cached and pending library UUID (tests).
    static void setStorage(std::shared_ptr<SecureStorageInterface> storage);

    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> saveUsername(QString name);
    QCoro::Task<std::optional<QString>> getUsername();
    // Any stored token counts, the empty one too.
    QCoro::Task<bool> isLoggedIn();
    // Deletes in order, each awaited; a failed deletion ends the sequence.
    QCoro::Task<> logout();
    // Leaves the recovery code, the backup passphrase and the library UUID's cache and
    // preference copy alone.
    QCoro::Task<> clearAll();
    QCoro::Task<> purgeLegacyLocalPassword();

    QCoro::Task<> saveUserId(int id);
    // Nothing when absent or not a decimal integer.
    QCoro::Task<std::optional<int>> getLibraryId();
    QCoro::Task<> saveLibraryId(int id);
    QCoro::Task<> clearLibraryId();

    QCoro::Task<> saveHubWriteToken(QString token);
    QCoro::Task<std::optional<QString>> getHubWriteToken();
    QCoro::Task<> deleteHubWriteToken();
    QCoro::Task<> saveHubRecoveryCode(QString code);
    QCoro::Task<std::optional<QString>> getHubRecoveryCode();
    QCoro::Task<> saveAutoBackupPassphrase(QString passphrase);
    QCoro::Task<std::optional<QString>> getAutoBackupPassphrase();

    // Concurrent first callers share one store read and at most one newly stored UUID.
    QCoro::Task<QString> getOrCreateLibraryUuid();
    // Never creates one; a failed read is logged and gives nothing.
    QCoro::Task<std::optional<QString>> peekLibraryUuid();
    // Secure store and preference copy; failures are logged, the cache is set regardless.
    QCoro::Task<> setLibraryUuidDualWrite(QString uuid);
    QCoro::Task<> clearLibraryUuidBothStores();
};
