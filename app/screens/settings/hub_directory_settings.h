#pragma once

// The settings' view of the application's directory holder: every choice and push is the
// holder's own (registration, catalogue, relay publication, country and city), so the settings
// page and the rest of the application never keep two copies of the directory state.

#include <optional>

#include "screens/settings/settings_network_services.h"

class HubDirectoryProvider;

class HubDirectorySettings final : public DirectorySettings {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectorySettings)

public:
    explicit HubDirectorySettings(HubDirectoryProvider& provider, QObject* parent = nullptr);

    std::optional<DirectoryConfig> registration() const override;
    bool busy() const override;
    std::optional<QString> lastError() const override;
    QCoro::Task<bool> registerLibrary(corewire::CoreRegisterParams params) override;
    QCoro::Task<int> syncCatalog() override;
    bool hubEnabled() const override;
    QCoro::Task<> setHubEnabled(bool enabled) override;
    QCoro::Task<> initAndSyncCatalog() override;
    QString website() const override;
    void setWebsite(const QString& website) override;
    QCoro::Task<> ensureRelayPublished() override;
    std::optional<int> localCityId() const override;
    QString localCityCountry() const override;
    bool shareCity() const override;
    QCoro::Task<> setShareCity(bool share) override;
    QCoro::Task<> setLocalCityId(int cityId, QString country) override;
    QCoro::Task<> clearCity() override;
    QCoro::Task<> dropCityForCountryChange(QString country) override;
    QCoro::Task<> syncLocationCountry(QString country) override;
    QCoro::Task<> syncLocationCityId(std::optional<int> cityId, std::optional<QString> country) override;

private:
    HubDirectoryProvider& _provider;
};
