#pragma once

// The settings over the core in this process.

#include "backends/settings_backend.h"

class FfiService;

class NativeSettingsBackend final : public SettingsBackend {
public:
    explicit NativeSettingsBackend(FfiService& core) : _core(core) {}

    QCoro::Task<> updateLibraryName(QString name) override;
    QCoro::Task<SearchSettings> getSearchSettings() override;
    QCoro::Task<> updateSearchSettings(SearchSettingsChange change) override;

private:
    FfiService& _core;
};
