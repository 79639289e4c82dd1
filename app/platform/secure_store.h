#pragma once

// The platform's secret store behind an interface: the desktop keyring where a secret service
// answers; memory for the run where none does (and in tests). Values never reach a file in clear.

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

// The store the application uses: the keyring backend until it turns out to be unavailable, then
// memory for the rest of the run, with one warning in the log.
class RealSecureStorage final : public SecureStorageInterface {
public:
    // `backend` defaults to the keyring.
    explicit RealSecureStorage(std::unique_ptr<SecureStorageInterface> backend = nullptr);
    ~RealSecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> deleteKey(QString key) override;

    // True once the keyring was found missing and values live in memory.
    bool usingMemoryFallback() const { return _fallback != nullptr; }

private:
    void switchToMemory(const SecureStoreUnavailable& why);

    std::unique_ptr<SecureStorageInterface> _backend;
    std::unique_ptr<InMemorySecureStorage> _fallback;
};
