#pragma once

// The platform's secret store behind an interface: the desktop keyring where a secret service
// answers; where none does, a sealed file of the data folder, and memory for the run for the
// session values that start-up makes anew. Values never reach a file in clear.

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

// Values sealed (libsodium secretbox) in one owner-only file of `folder`, under a random key kept
// in an owner-only file beside it. This guards against a copied store file, not against someone
// who can read the user's files. A store file that cannot be opened is set aside, with a warning,
// and the store starts empty.
class SealedFileSecureStorage final : public SecureStorageInterface {
public:
    static constexpr const char* kStoreFileName = "secure_store.sealed";
    static constexpr const char* kKeyFileName = "secure_store.key";

    explicit SealedFileSecureStorage(QString folder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> deleteKey(QString key) override;

private:
    QHash<QString, QString>& values();
    void save();

    QString _folder;
    std::optional<QHash<QString, QString>> _values;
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

// The store the application uses: the keyring backend until it turns out to be unavailable, then,
// for the rest of the run and with one warning in the log, the sealed file in `fallbackFolder`,
// except for the local session (token and user name), which start-up makes anew when it is
// missing and so stays in memory.
class RealSecureStorage final : public SecureStorageInterface {
public:
    // `backend` defaults to the keyring, `fallbackFolder` to the application's data folder.
    explicit RealSecureStorage(std::unique_ptr<SecureStorageInterface> backend = nullptr, QString fallbackFolder = {});
    ~RealSecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> deleteKey(QString key) override;

    // True once the keyring was found missing.
    bool usingFallback() const { return _memory != nullptr; }
    // Kept in memory only when there is no keyring.
    static bool isRunOnlyKey(const QString& key);

private:
    void switchToFallback(const SecureStoreUnavailable& why);
    SecureStorageInterface& fallbackFor(const QString& key);

    std::unique_ptr<SecureStorageInterface> _backend;
    QString _fallbackFolder;
    std::unique_ptr<InMemorySecureStorage> _memory;
    std::unique_ptr<SealedFileSecureStorage> _file;
};
