#pragma once

// The settings with a core server: it names its own library, and takes the search sources in
// its profile (merging them by name) without reading them back to this application.

#include "backends/backends.h"
#include "backends/settings_backend.h"

class HttpSettingsBackend final : public SettingsBackend {
public:
    explicit HttpSettingsBackend(Backends::Send send) : _transport(std::move(send)) {}

    QCoro::Task<> updateLibraryName(QString name) override;
    QCoro::Task<SearchSettings> getSearchSettings() override;
    QCoro::Task<> updateSearchSettings(SearchSettingsChange change) override;

private:
    Backends::Send _transport;
};
