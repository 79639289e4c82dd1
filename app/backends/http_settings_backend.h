#pragma once

// The settings with a core server: it names its own library and keeps no search sources for
// this application.

#include "backends/settings_backend.h"

class HttpSettingsBackend final : public SettingsBackend {
public:
    QCoro::Task<> updateLibraryName(QString name) override;
    QCoro::Task<SearchSettings> getSearchSettings() override;
};
