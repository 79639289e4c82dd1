#pragma once

// The household over the core in this process, which has no users: every sign-in is local.

#include "backends/account_backend.h"

class FfiService;

class NativeAccountBackend final : public AccountBackend {
public:
    explicit NativeAccountBackend(FfiService& core) : _core(core) {}

    QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() override;
    QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() override;
    QCoro::Task<> setCurrentHouseholdReader(QString id) override;
    QCoro::Task<> clearCurrentHouseholdReader() override;
    QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name) override;
    QCoro::Task<> renameHouseholdReader(QString id, QString name) override;
    QCoro::Task<> deleteHouseholdReader(QString id) override;
    QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson) override;

    QCoro::Task<QString> accountStatus() override;
    QCoro::Task<QString> accountRefreshDevices() override;
    QCoro::Task<QString> accountSignup(QString email, QString passphrase, QString deviceName) override;
    QCoro::Task<QString> accountEnrollPassphrase(QString email, QString passphrase, QString deviceName) override;
    QCoro::Task<QString> accountGetDevicePairingQr(QString deviceName) override;
    QCoro::Task<QString> accountAuthorizeDevice(QString pairingCode) override;
    QCoro::Task<QString> accountEnrollFromSealed(QString sealedAuthorization) override;
    QCoro::Task<QString> accountChangePassphrase(QString newPassphrase) override;
    QCoro::Task<QString> accountCheckPassphrase(QString passphrase) override;
    QCoro::Task<QString> accountRemoveDevice(QString deviceId) override;
    QCoro::Task<QString> accountSyncNow() override;
    QCoro::Task<QString> accountLogout() override;
    QCoro::Task<bool> accountSyncCapable() override;
    QCoro::Task<int64_t> countLocalBooks() override;

    bool needsSignIn() const override { return false; }
    QCoro::Task<LoginResult> login(QString username, QString password) override;
    QCoro::Task<LoginResult> loginMfa(QString username, QString password, QString code) override;
    QCoro::Task<std::optional<UserInfo>> getMe() override;
    QCoro::Task<SecondFactorSetup> setup2Fa() override;
    QCoro::Task<> verify2Fa(QString secret, QString code) override;

    // A fresh token for a local session: a fixed prefix and digits from the system's random source.
    static QString makeLocalSessionToken();

private:
    FfiService& _core;
};
