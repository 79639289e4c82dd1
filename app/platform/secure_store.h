#pragma once

// The platform's secret store behind an interface: the desktop keyring where a secret service
// answers; where none does, memory for the run (see RealSecureStorage). Secrets never reach a file.

#include <memory>
#include <optional>
#include <stdexcept>

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

// The store refused or failed an operation; the text is the store's own.
class SecureStoreError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No keyring can be reached in this session (no secret service, or it does not answer).
class SecureStoreUnavailable final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStorageInterface {
public:
    virtual ~SecureStorageInterface() = default;

    // Nothing when the key is not stored.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a key that is not stored completes like any other deletion.
    virtual QCoro::Task<> deleteKey(QString key) = 0;
};

// Keeps the values in this object only.
class InMemorySecureStorage final : public SecureStorageInterface {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> deleteKey(QString key) override;

private:
    QHash<QString, QString> _values;
};

// The desktop keyring through QtKeychain, under the service "shelvio". Raises
// SecureStoreUnavailable when no keyring answers within `timeout`, never falls back to a file.
class KeychainSecureStorage final : public SecureStorageInterface {
public:
    explicit KeychainSecureStorage(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> deleteKey(QString key) override;

private:
    std::chrono::milliseconds _timeout;
};

// The store the application uses: the keyring backend until it turns out to be unavailable;
// then, for the rest of the run and with one warning in the log, memory: the values last for the
// run only. Two exceptions: the library UUID, an identifier and no secret, is kept across runs in
// an owner-only file of `fallbackFolder` named for what it holds; and the automatic-backup
// passphrase is never kept without a keyring (writing it fails, reading it finds none), so the
// automatic backups report that they have no secret. A store file of an earlier version (values
// sealed under a key kept beside them) is taken over once: its values serve this run, the UUID
// goes to the identifiers file, and both its files are removed.
class RealSecureStorage final : public SecureStorageInterface {
public:
    static constexpr const char* kIdentifiersFileName = "library_uuid.json";
    static constexpr const char* kLegacyStoreFileName = "secure_store.sealed";
    static constexpr const char* kLegacyKeyFileName = "secure_store.key";

    // `backend` defaults to the keyring, `fallbackFolder` to the application's data folder.
    explicit RealSecureStorage(std::unique_ptr<SecureStorageInterface> backend = nullptr, QString fallbackFolder = {});
    ~RealSecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> deleteKey(QString key) override;

    // True once the keyring was found missing.
    bool usingFallback() const { return _runValues.has_value(); }
    // Without a keyring: kept across runs, in the identifiers file.
    static bool isIdentifierKey(const QString& key);
    // Without a keyring: never kept, not even for the run.
    static bool isNeverKeptKey(const QString& key);

private:
    void switchToFallback(const SecureStoreUnavailable& why);
    void takeOverLegacyStore();
    void saveIdentifiers(const QHash<QString, QString>& identifiers);

    std::unique_ptr<SecureStorageInterface> _backend;
    QString _fallbackFolder;
    // Without a keyring: every value of the run, and the identifiers as their file holds them.
    std::optional<QHash<QString, QString>> _runValues;
    QHash<QString, QString> _identifiers;
};
