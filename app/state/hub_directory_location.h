#pragma once

// Where this library is and what it is called in the directory: the local city (shared with the
// directory or kept to this device), the website, and the pushes of the name, the country and the
// city, which wait in the preferences for the next start-up when they cannot be made now.

#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "state/hub_directory_parts.h"

class HubLocation final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubLocation)

public:
    explicit HubLocation(HubDirectoryParts& parts, QObject* parent = nullptr);

    std::optional<int64_t> localCityId() const { return _localCityId; }
    const std::optional<QString>& localCityCountry() const { return _localCityCountry; }
    bool shareCity() const { return _shareCity; }
    const QString& website() const { return _website; }
    // A city's country when only its id is known; unset: none is found.
    using CityLookup = std::function<QCoro::Task<std::optional<QString>>(int64_t)>;
    void setCityLookup(CityLookup lookup) { _cityLookup = std::move(lookup); }
    // Each pushes at once when registered; otherwise, or when the push fails, the value waits
    // in the preferences for the next start-up. True when pushed now.
    QCoro::Task<bool> syncDisplayName(QString name);
    QCoro::Task<bool> syncLocationCountry(QString country);
    // No city withdraws the published one.
    QCoro::Task<bool> syncLocationCityId(std::optional<int64_t> cityId, std::optional<QString> country = std::nullopt);
    void setLocalCityId(std::optional<int64_t> cityId, std::optional<QString> country = std::nullopt);
    void loadLocalCityId();
    void loadShareCity();
    void loadWebsite();
    void setShareCity(bool share);
    void setWebsite(const QString& website);
    QCoro::Task<> clearCity();
    // Clears the city when the country changes under it.
    bool dropCityForCountryChange(const QString& country);
    // Start-up steps: the pushes deferred before, the hub's city on a device without one (asked
    // once), and the repair of a published city whose country disagrees.
    QCoro::Task<> replayPendingPushes();
    QCoro::Task<bool> adoptHubCityIfLocalEmpty();
    QCoro::Task<bool> ensureLocationCityCountryConsistency();
    // The upper-case two-letter code, or none.
    static std::optional<QString> sanitizeCountryCode(const QString& country);

signals:
    void changed();

private:
    QCoro::Task<std::optional<QString>> resolveCityCountry(std::optional<int64_t> cityId, std::optional<QString> country);
    QCoro::Task<bool> pushRegistration(corewire::CoreRegisterParams params);
    QCoro::Task<bool> pushDisplayName(QString name);
    QCoro::Task<bool> pushCountry(QString country);
    QCoro::Task<bool> pushCity(std::optional<int64_t> cityId, std::optional<QString> country);
    void storePendingCity(std::optional<int64_t> cityId, const std::optional<QString>& country);
    void recordLastPushedCity(std::optional<int64_t> cityId, const std::optional<QString>& country);
    PreferencesStore& preferences() const { return _parts.preferences(); }

    HubDirectoryParts& _parts;
    CityLookup _cityLookup;
    std::optional<int64_t> _localCityId;
    std::optional<QString> _localCityCountry;
    bool _shareCity = false;
    QString _website;
};
