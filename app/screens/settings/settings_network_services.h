#pragma once

// What the network, place and springboard parts of the settings page reach beyond the settings
// store: the relay, the directory state, the peer cover cache, the city list and the sheets
// other screens own. Built once per application over its context; tests give their own.

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/directory_config.h"

class HubDirectoryBackend;
class PeersBackend;
class RelayBackend;
class PreferencesStore;
class QWidget;

// The directory holder as these settings see it: the registration and the user's directory
// choices (taking part, website, city, sharing the city) with the pushes that follow them.
class DirectorySettings : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectorySettings)

public:
    explicit DirectorySettings(QObject* parent = nullptr) : QObject(parent) {}

    virtual std::optional<DirectoryConfig> registration() const = 0;
    bool listed() const { return registration() && registration()->isListed; }
    // True while a registration runs.
    virtual bool busy() const = 0;
    // The text of the last failed registration.
    virtual std::optional<QString> lastError() const = 0;
    // False when the registration ended unregistered or refused.
    virtual QCoro::Task<bool> registerLibrary(corewire::CoreRegisterParams params) = 0;
    virtual QCoro::Task<int> syncCatalog() = 0;

    virtual bool hubEnabled() const = 0;
    virtual QCoro::Task<> setHubEnabled(bool enabled) = 0;
    // Started without waiting once the directory is turned on.
    virtual QCoro::Task<> initAndSyncCatalog() = 0;
    virtual QString website() const = 0;
    // Only stores the text: the next registration sends it.
    virtual void setWebsite(const QString& website) = 0;
    virtual QCoro::Task<> ensureRelayPublished() = 0;

    virtual std::optional<int> localCityId() const = 0;
    virtual QString localCityCountry() const = 0;
    virtual bool shareCity() const = 0;
    virtual QCoro::Task<> setShareCity(bool share) = 0;
    virtual QCoro::Task<> setLocalCityId(int cityId, QString country) = 0;
    // Clears the city; a shared one is unshared and an empty city pushed.
    virtual QCoro::Task<> clearCity() = 0;
    // Clears a set city whose country is not `country`.
    virtual QCoro::Task<> dropCityForCountryChange(QString country) = 0;
    virtual QCoro::Task<> syncLocationCountry(QString country) = 0;
    virtual QCoro::Task<> syncLocationCityId(std::optional<int> cityId, std::optional<QString> country) = 0;

signals:
    void changed();
};

// A city as the picker returns it.
struct CityChoice {
    int id = 0;
    QString country;
    QString name;
    std::optional<QString> subtitle;
};

struct SettingsNetworkServices {
    // This library's relay mailbox, its key as the directory lists it, and the peers waiting
    // for a validated connection.
    RelayBackend* relay = nullptr;
    HubDirectoryBackend* hubDirectory = nullptr;
    PeersBackend* peers = nullptr;
    DirectorySettings* directory = nullptr;
    PreferencesStore* preferences = nullptr;
    // The directory hub's address; empty: the relay cannot be set up.
    std::function<QString()> hubUrl;
    std::function<QCoro::Task<QString>()> libraryUuid;
    // 0 when the books cannot be counted.
    std::function<QCoro::Task<int>()> countBooks;
    std::function<QCoro::Task<qint64>()> peerCoverCacheBytes;
    std::function<QCoro::Task<>()> clearPeerCoverCache;
    // The city picker over `context` for a country; nothing when closed. Unset: no picker.
    std::function<QCoro::Task<std::optional<CityChoice>>(QWidget* context, QString country)> pickCity;
    // The record of a city id; nothing when unknown.
    std::function<QCoro::Task<std::optional<CityChoice>>(int cityId, QString country)> lookupCity;
    // Sheets other parts of the application own; unset: their tiles do nothing.
    std::function<void(QWidget* context)> openBackupSheet;
    std::function<void(QWidget* context)> openAccountSyncSummary;
};
