#include "backends/http_settings_backend.h"
#include "backends/native_settings_backend.h"

#include "backends/backend_error.h"
#include "corewire/records/core_cover_metadata.h"
#include "services/ffi_service.h"

bool SearchSettings::enabled(const QString& source) const {
    for (const auto& [name, on] : fallbackPreferences) {
        if (name == source) return on;
    }
    return false;
}

QCoro::Task<> NativeSettingsBackend::updateLibraryName(QString name) { co_await _core.updateLibraryName(name); }

QCoro::Task<SearchSettings> NativeSettingsBackend::getSearchSettings() {
    const corewire::CoreSearchSettings core = co_await _core.getSearchSettings();
    SearchSettings settings;
    for (const auto& [name, enabled] : core.fallbackPreferences) {
        settings.fallbackPreferences.append({QString::fromStdString(name), enabled});
    }
    co_return settings;
}

QCoro::Task<> HttpSettingsBackend::updateLibraryName(QString) { co_return; }

QCoro::Task<SearchSettings> HttpSettingsBackend::getSearchSettings() {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("Search settings are kept by the local core, which is not loaded in HTTP mode"));
    co_return {};
}
