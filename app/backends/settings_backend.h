#pragma once

// The library's settings kept by the core: its copy of the library's name and the catalogue
// search's sources; see CatalogueBackend for the pattern.

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// The catalogue search's sources as the core keeps them. The sources' API keys are the user's
// secrets: never logged, and shown only masked.
struct SearchSettings {
    // Source name → whether it is asked, in the core's order.
    QList<std::pair<QString, bool>> fallbackPreferences;
    // Source name → the user's key for it.
    QList<std::pair<QString, QString>> apiKeys;

    bool operator==(const SearchSettings&) const = default;
    // Whether `source` is listed and switched on.
    bool enabled(const QString& source) const;
    // The key kept for `source`; empty when none.
    QString apiKey(const QString& source) const;
};

// What one save changes; what it does not name keeps its stored value.
struct SearchSettingsChange {
    // Every source's switch as the user sees them now, replacing the stored ones by name.
    std::optional<QList<std::pair<QString, bool>>> fallbackPreferences;
    // A source's key; an empty key removes it.
    std::optional<std::pair<QString, QString>> apiKey;
};

class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    // The library's name as its core keeps it, sent alone so that nothing else of the stored
    // configuration changes; fails with the core's (or the server's) error.
    virtual QCoro::Task<> updateLibraryName(QString name) = 0;
    // Fails with the core's error, or BackendError (Unsupported) where the core that keeps them
    // is not in this process.
    virtual QCoro::Task<SearchSettings> getSearchSettings() = 0;
    // Saves the change over what is stored, so that a switch saved alone never drops a key
    // (nor a key the switches). Fails with the core's or the server's error.
    virtual QCoro::Task<> updateSearchSettings(SearchSettingsChange change) = 0;
};

// The overrides that both implementations declare, written once; each class body names it.
#define SETTINGS_BACKEND_OVERRIDES \
    QCoro::Task<> updateLibraryName(QString name) override; \
    QCoro::Task<SearchSettings> getSearchSettings() override; \
    QCoro::Task<> updateSearchSettings(SearchSettingsChange change) override;
