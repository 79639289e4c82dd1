#pragma once

// The household's readers (who in the household read what) and the import of their readings,
// typed; see CatalogueBackend for the pattern. The readers are the core's own plain records.
// Also the multi-device account and its sync: the core answers those with JSON texts of its own,
// handed on as they came (the account holder reads them). And the sign-in to a core server with
// its second factor.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_household.h"

// The answer to a sign-in.
struct LoginResult {
    enum class Outcome {
        SignedIn,      // `token` is the session's
        CodeRequired,  // the account has a second factor: sign in again with its code
        Refused,       // wrong user name, password or code
    };
    Outcome outcome = Outcome::Refused;
    QString token;
    QString message;
};

// Who is signed in.
struct UserInfo {
    QString username;
    QString role;
    std::optional<int> userId;
    std::optional<int> libraryId;
    // Whether the user signs in with a password (a server account), and has a second factor.
    bool hasPassword = false;
    bool mfaEnabled = false;
};

// A second factor being set up: its secret and the QR code that carries it.
struct SecondFactorSetup {
    QString secret;
    QString qrCode;
};

class AccountBackend {
public:
    virtual ~AccountBackend() = default;

    // Every call fails with the core's error, or BackendError (Unsupported) where the mode keeps
    // no household.
    virtual QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() = 0;
    // Nothing when no reader is current.
    virtual QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() = 0;
    virtual QCoro::Task<> setCurrentHouseholdReader(QString id) = 0;
    virtual QCoro::Task<> clearCurrentHouseholdReader() = 0;
    virtual QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name) = 0;
    virtual QCoro::Task<> renameHouseholdReader(QString id, QString name) = 0;
    virtual QCoro::Task<> deleteHouseholdReader(QString id) = 0;
    // `catalogueJson`: a reading list exported by another library, as the core reads it.
    virtual QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson) = 0;

    // The account: the core's answer text, or its error unchanged; BackendError (Unsupported)
    // where the mode has no account. Passphrases and pairing codes are never logged.
    virtual QCoro::Task<QString> accountStatus() = 0;
    virtual QCoro::Task<QString> accountRefreshDevices() = 0;
    virtual QCoro::Task<QString> accountSignup(QString email, QString passphrase, QString deviceName) = 0;
    virtual QCoro::Task<QString> accountEnrollPassphrase(QString email, QString passphrase, QString deviceName) = 0;
    virtual QCoro::Task<QString> accountGetDevicePairingQr(QString deviceName) = 0;
    virtual QCoro::Task<QString> accountAuthorizeDevice(QString pairingCode) = 0;
    virtual QCoro::Task<QString> accountEnrollFromSealed(QString sealedAuthorization) = 0;
    virtual QCoro::Task<QString> accountChangePassphrase(QString newPassphrase) = 0;
    virtual QCoro::Task<QString> accountCheckPassphrase(QString passphrase) = 0;
    virtual QCoro::Task<QString> accountRemoveDevice(QString deviceId) = 0;
    virtual QCoro::Task<QString> accountSyncNow() = 0;
    virtual QCoro::Task<QString> accountLogout() = 0;
    // False, without failing, where the mode has no account.
    virtual QCoro::Task<bool> accountSyncCapable() = 0;
    // The books of this library, which joining an account merges with the account's.
    virtual QCoro::Task<int64_t> countLocalBooks() = 0;

    // Whether the session comes from a server, which the user signs in to and which can refuse
    // it later; otherwise it is made on this machine and nobody signs in.
    virtual bool needsSignIn() const = 0;
    // The sign-in. Credentials go to a host other than this machine only over https; otherwise
    // these fail before anything is sent. Failures other than a refusal are raised as they came.
    // Without a server (the core in this process) every sign-in succeeds with a fresh local token.
    virtual QCoro::Task<LoginResult> login(QString username, QString password) = 0;
    virtual QCoro::Task<LoginResult> loginMfa(QString username, QString password, QString code) = 0;
    // Nothing when the answer names no user.
    virtual QCoro::Task<std::optional<UserInfo>> getMe() = 0;
    // A second factor needs a server account: BackendError (Unsupported) without one.
    virtual QCoro::Task<SecondFactorSetup> setup2Fa() = 0;
    // A refused code fails.
    virtual QCoro::Task<> verify2Fa(QString secret, QString code) = 0;
};

// The overrides that both implementations declare, written once; each class body names it.
#define ACCOUNT_BACKEND_OVERRIDES \
    QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() override; \
    QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() override; \
    QCoro::Task<> setCurrentHouseholdReader(QString id) override; \
    QCoro::Task<> clearCurrentHouseholdReader() override; \
    QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name) override; \
    QCoro::Task<> renameHouseholdReader(QString id, QString name) override; \
    QCoro::Task<> deleteHouseholdReader(QString id) override; \
    QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson) override; \
    QCoro::Task<QString> accountStatus() override; \
    QCoro::Task<QString> accountRefreshDevices() override; \
    QCoro::Task<QString> accountSignup(QString email, QString passphrase, QString deviceName) override; \
    QCoro::Task<QString> accountEnrollPassphrase(QString email, QString passphrase, QString deviceName) override; \
    QCoro::Task<QString> accountGetDevicePairingQr(QString deviceName) override; \
    QCoro::Task<QString> accountAuthorizeDevice(QString pairingCode) override; \
    QCoro::Task<QString> accountEnrollFromSealed(QString sealedAuthorization) override; \
    QCoro::Task<QString> accountChangePassphrase(QString newPassphrase) override; \
    QCoro::Task<QString> accountCheckPassphrase(QString passphrase) override; \
    QCoro::Task<QString> accountRemoveDevice(QString deviceId) override; \
    QCoro::Task<QString> accountSyncNow() override; \
    QCoro::Task<QString> accountLogout() override; \
    QCoro::Task<bool> accountSyncCapable() override; \
    QCoro::Task<int64_t> countLocalBooks() override; \
    QCoro::Task<LoginResult> login(QString username, QString password) override; \
    QCoro::Task<LoginResult> loginMfa(QString username, QString password, QString code) override; \
    QCoro::Task<std::optional<UserInfo>> getMe() override; \
    QCoro::Task<SecondFactorSetup> setup2Fa() override; \
    QCoro::Task<> verify2Fa(QString secret, QString code) override;
