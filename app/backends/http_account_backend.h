#pragma once

// The household and the account with a core server, which keeps neither (account sync runs in
// the core in this process only): those calls are unsupported, and account sync answers that
// it is not capable. The sign-in is the server's.

#include "backends/account_backend.h"

class ApiService;

class HttpAccountBackend final : public AccountBackend {
public:
    // `api`'s main client carries the sign-in; it must outlive the backend.
    explicit HttpAccountBackend(ApiService& api) : _api(api) {}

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
    QCoro::Task<QString> accountSignup(QString, QString, QString) override;
    QCoro::Task<QString> accountEnrollPassphrase(QString, QString, QString) override;
    QCoro::Task<QString> accountGetDevicePairingQr(QString) override;
    QCoro::Task<QString> accountAuthorizeDevice(QString) override;
    QCoro::Task<QString> accountEnrollFromSealed(QString) override;
    QCoro::Task<QString> accountChangePassphrase(QString) override;
    QCoro::Task<QString> accountCheckPassphrase(QString) override;
    QCoro::Task<QString> accountRemoveDevice(QString) override;
    QCoro::Task<QString> accountSyncNow() override;
    QCoro::Task<QString> accountLogout() override;
    QCoro::Task<bool> accountSyncCapable() override;
    QCoro::Task<int64_t> countLocalBooks() override;

    bool needsSignIn() const override { return true; }
    QCoro::Task<LoginResult> login(QString username, QString password) override;
    QCoro::Task<LoginResult> loginMfa(QString username, QString password, QString code) override;
    QCoro::Task<std::optional<UserInfo>> getMe() override;
    QCoro::Task<SecondFactorSetup> setup2Fa() override;
    QCoro::Task<> verify2Fa(QString secret, QString code) override;

private:
    ApiService& _api;
};
