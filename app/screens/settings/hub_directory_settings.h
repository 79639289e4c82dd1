#pragma once

// The settings' view of the application's directory holder. The registration, its push and the
// catalogue push are the holder's; the user's directory choices are read and written under the
// holder's own preference keys. The location pushes and the relay publication are the holder's
// to make: until it offers them they are kept for it, and `setPushes` hands them over.

#include <functional>
#include <optional>

#include "screens/settings/settings_network_services.h"

class HubDirectoryProvider;
class PreferencesStore;

class HubDirectorySettings final : public DirectorySettings {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectorySettings)

public:
    HubDirectorySettings(HubDirectoryProvider& provider, PreferencesStore& preferences, QObject* parent = nullptr);

    // The holder's pushes of the place and of the relay; each unset one is logged and skipped.
    struct Pushes {
        std::function<QCoro::Task<>(QString country)> locationCountry;
        std::function<QCoro::Task<>(std::optional<int> cityId, std::optional<QString> country)> locationCityId;
        std::function<QCoro::Task<>()> relayPublished;
    };
    void setPushes(Pushes pushes) { _pushes = std::move(pushes); }

    std::optional<DirectoryConfig> registration() const override;
    bool busy() const override { return _busy; }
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
    PreferencesStore& _preferences;
    Pushes _pushes;
    bool _busy = false;
};
