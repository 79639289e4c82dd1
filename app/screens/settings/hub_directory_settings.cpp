/*
 * Adapts the HubDirectoryProvider to the DirectorySettings interface. Calls are forwarded to the
 * provider or to its registration, publishing and location parts, and its change signal is passed
 * on as this object's own. Nothing is cached here, so a getter reflects the provider's present
 * state, and the provider has to outlive this object.
 */
#include "screens/settings/hub_directory_settings.h"

#include <QDebug>

#include "state/hub_directory_provider.h"

HubDirectorySettings::HubDirectorySettings(HubDirectoryProvider& provider, QObject* parent)
    : DirectorySettings(parent), _provider(provider) {
    connect(&_provider, &HubDirectoryProvider::changed, this, &DirectorySettings::changed);
}

std::optional<DirectoryConfig> HubDirectorySettings::registration() const { return _provider.config(); }

bool HubDirectorySettings::busy() const { return _provider.isLoading(); }

std::optional<QString> HubDirectorySettings::lastError() const { return _provider.error(); }

// A std::exception is logged and becomes false, so the caller learns of the failure but not its
// cause. syncCatalog() and the other forwarded tasks have no such handler: their exceptions reach
// the awaiting caller.
QCoro::Task<bool> HubDirectorySettings::registerLibrary(corewire::CoreRegisterParams params) {
    try {
        co_return co_await _provider.registration().registerLibrary(std::move(params));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Hub registration failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<int> HubDirectorySettings::syncCatalog() { co_return co_await _provider.publishing().syncCatalog(); }

bool HubDirectorySettings::hubEnabled() const { return _provider.hubEnabled(); }

// The provider's setter is an ordinary call; the task only satisfies the interface. There is no
// suspension point between the call and co_return.
QCoro::Task<> HubDirectorySettings::setHubEnabled(bool enabled) {
    _provider.setHubEnabled(enabled);
    co_return;
}

QCoro::Task<> HubDirectorySettings::initAndSyncCatalog() { co_await _provider.initAndSyncCatalog(); }

QString HubDirectorySettings::website() const { return _provider.location().website(); }

void HubDirectorySettings::setWebsite(const QString& website) { _provider.location().setWebsite(website); }

QCoro::Task<> HubDirectorySettings::ensureRelayPublished() { co_await _provider.publishing().ensureRelayPublished(); }

// Ids below 1 count as no city: a stored 0 gives an empty optional, a stored 42 gives 42.
std::optional<int> HubDirectorySettings::localCityId() const {
    const std::optional<int64_t> id = _provider.location().localCityId();
    if (!id || *id < 1) return std::nullopt;
    return static_cast<int>(*id);
}

QString HubDirectorySettings::localCityCountry() const { return _provider.location().localCityCountry().value_or(QString()); }

bool HubDirectorySettings::shareCity() const { return _provider.location().shareCity(); }

QCoro::Task<> HubDirectorySettings::setShareCity(bool share) {
    _provider.location().setShareCity(share);
    co_return;
}

QCoro::Task<> HubDirectorySettings::setLocalCityId(int cityId, QString country) {
    _provider.location().setLocalCityId(cityId, country);
    co_return;
}

QCoro::Task<> HubDirectorySettings::clearCity() { co_await _provider.location().clearCity(); }

QCoro::Task<> HubDirectorySettings::dropCityForCountryChange(QString country) {
    _provider.location().dropCityForCountryChange(country);
    co_return;
}

QCoro::Task<> HubDirectorySettings::syncLocationCountry(QString country) {
    co_await _provider.location().syncLocationCountry(std::move(country));
}

// Widens the id for the provider. An empty optional stays empty and is still forwarded, so "no
// city" reaches the provider too.
QCoro::Task<> HubDirectorySettings::syncLocationCityId(std::optional<int> cityId, std::optional<QString> country) {
    std::optional<int64_t> id;
    if (cityId) id = *cityId;
    co_await _provider.location().syncLocationCityId(id, std::move(country));
}
