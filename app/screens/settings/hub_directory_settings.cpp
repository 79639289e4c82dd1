#include "screens/settings/hub_directory_settings.h"

#include <QDebug>
#include <QPointer>

#include "platform/preferences_store.h"
#include "providers/hub_directory_provider.h"

namespace {

const QString kHubEnabledKey = QStringLiteral("hub_directory_enabled");
const QString kHubWebsiteKey = QStringLiteral("hub_website");
const QString kHubShareCityKey = QStringLiteral("hub_share_city");
const QString kHubCityIdKey = QStringLiteral("hub_local_location_city_id");
const QString kHubCityCountryKey = QStringLiteral("hub_local_location_city_country");

}  // namespace

HubDirectorySettings::HubDirectorySettings(HubDirectoryProvider& provider, PreferencesStore& preferences, QObject* parent)
    : DirectorySettings(parent), _provider(provider), _preferences(preferences) {
    connect(&_provider, &HubDirectoryProvider::changed, this, &DirectorySettings::changed);
}

std::optional<DirectoryConfig> HubDirectorySettings::registration() const { return _provider.config(); }

std::optional<QString> HubDirectorySettings::lastError() const { return _provider.lastError(); }

QCoro::Task<bool> HubDirectorySettings::registerLibrary(corewire::CoreRegisterParams params) {
    QPointer<HubDirectorySettings> self(this);
    _busy = true;
    emit changed();
    bool ok = false;
    try {
        ok = co_await _provider.registerLibrary(std::move(params));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Hub registration failed: ") + QString::fromUtf8(e.what());
    }
    if (!self) co_return ok;
    _busy = false;
    emit changed();
    co_return ok;
}

QCoro::Task<int> HubDirectorySettings::syncCatalog() { co_return co_await _provider.syncCatalog(); }

bool HubDirectorySettings::hubEnabled() const { return _provider.hubEnabled(); }

QCoro::Task<> HubDirectorySettings::setHubEnabled(bool enabled) {
    _preferences.setBool(kHubEnabledKey, enabled);
    emit changed();
    co_return;
}

QCoro::Task<> HubDirectorySettings::initAndSyncCatalog() { co_await _provider.syncCatalogIfDirty(); }

QString HubDirectorySettings::website() const { return _preferences.getString(kHubWebsiteKey).value_or(QString()); }

void HubDirectorySettings::setWebsite(const QString& website) { _preferences.setString(kHubWebsiteKey, website); }

QCoro::Task<> HubDirectorySettings::ensureRelayPublished() {
    if (!_pushes.relayPublished) {
        qInfo().noquote() << QStringLiteral("Relay publication left to the next registration");
        co_return;
    }
    co_await _pushes.relayPublished();
}

std::optional<int> HubDirectorySettings::localCityId() const {
    const std::optional<int> id = _preferences.getInt(kHubCityIdKey);
    if (!id || *id < 1) return std::nullopt;
    return id;
}

QString HubDirectorySettings::localCityCountry() const { return _preferences.getString(kHubCityCountryKey).value_or(QString()); }

bool HubDirectorySettings::shareCity() const { return _preferences.getBool(kHubShareCityKey).value_or(false); }

QCoro::Task<> HubDirectorySettings::setShareCity(bool share) {
    _preferences.setBool(kHubShareCityKey, share);
    emit changed();
    co_return;
}

QCoro::Task<> HubDirectorySettings::setLocalCityId(int cityId, QString country) {
    _preferences.setInt(kHubCityIdKey, cityId);
    _preferences.setString(kHubCityCountryKey, country.toUpper());
    emit changed();
    co_return;
}

QCoro::Task<> HubDirectorySettings::clearCity() {
    QPointer<HubDirectorySettings> self(this);
    const bool wasShared = shareCity();
    _preferences.remove(kHubCityIdKey);
    _preferences.remove(kHubCityCountryKey);
    if (wasShared) _preferences.setBool(kHubShareCityKey, false);
    emit changed();
    if (wasShared) {
        try {
            co_await syncLocationCityId(std::nullopt, std::nullopt);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Hub locationCityId update failed: ") + QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<> HubDirectorySettings::dropCityForCountryChange(QString country) {
    if (!localCityId()) co_return;
    if (localCityCountry().compare(country, Qt::CaseInsensitive) == 0) co_return;
    co_await clearCity();
}

QCoro::Task<> HubDirectorySettings::syncLocationCountry(QString country) {
    if (!_pushes.locationCountry) {
        qInfo().noquote() << QStringLiteral("Hub locationCountry kept for the next registration");
        co_return;
    }
    co_await _pushes.locationCountry(std::move(country));
}

QCoro::Task<> HubDirectorySettings::syncLocationCityId(std::optional<int> cityId, std::optional<QString> country) {
    if (!_pushes.locationCityId) {
        qInfo().noquote() << QStringLiteral("Hub locationCityId kept for the next registration");
        co_return;
    }
    co_await _pushes.locationCityId(cityId, std::move(country));
}
