#pragma once

// The household over the core in this process.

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

private:
    FfiService& _core;
};
