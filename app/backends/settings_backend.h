#pragma once

// The library's settings kept by the core: its copy of the library's name and the catalogue
// search's sources; see CatalogueBackend for the pattern.

#include <utility>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// The catalogue search's sources as the core keeps them. The sources' API keys are the user's
// secrets and never leave the core through here.
struct SearchSettings {
    // Source name → whether it is asked, in the core's order.
    QList<std::pair<QString, bool>> fallbackPreferences;

    bool operator==(const SearchSettings&) const = default;
    // Whether `source` is listed and switched on.
    bool enabled(const QString& source) const;
};

class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    // The core's copy of the library's name. Nothing where the mode keeps none (the server
    // names its library itself); fails with the core's error.
    virtual QCoro::Task<> updateLibraryName(QString name) = 0;
    // Fails with the core's error, or BackendError (Unsupported) where the core that keeps them
    // is not in this process.
    virtual QCoro::Task<SearchSettings> getSearchSettings() = 0;
};
