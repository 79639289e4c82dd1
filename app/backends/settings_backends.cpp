/*
 * Turns the settings calls into work for one of two places: the native backend awaits the core in
 * this process, and the HTTP backend sends requests to a server. Both take the same
 * SearchSettingsChange but merge it differently. The native side reads the stored settings,
 * applies the change to that copy and writes both lists back, while the HTTP side sends just the
 * parts the change carries. Reading search settings works on the native side alone.
 */
#include "backends/http_settings_backend.h"
#include "backends/native_settings_backend.h"

#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "corewire/records/core_cover_metadata.h"
#include "services/ffi_service.h"

bool SearchSettings::enabled(const QString& source) const {
    for (const auto& [name, on] : fallbackPreferences) {
        if (name == source) return on;
    }
    // An unlisted source reads as off, the same answer as one listed and switched off.
    return false;
}

QString SearchSettings::apiKey(const QString& source) const {
    for (const auto& [name, key] : apiKeys) {
        if (name == source) return key;
    }
    return {};
}

namespace {

// `list` with `value` under `name`: in place when listed, else appended.
template <typename V>
void putSearchEntry(QList<std::pair<QString, V>>& list, const QString& name, V value) {
    // Bound by reference so that the assignment reaches the list itself. Replacing in place keeps
    // the entry's position, and so the order of the sources.
    for (auto& entry : list) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    list.append({name, std::move(value)});
}

}  // namespace

QCoro::Task<> NativeSettingsBackend::updateLibraryName(QString name) { co_await _core.updateLibraryName(name); }

QCoro::Task<SearchSettings> NativeSettingsBackend::getSearchSettings() {
    const corewire::CoreSearchSettings core = co_await _core.getSearchSettings();
    SearchSettings settings;
    for (const auto& [name, enabled] : core.fallbackPreferences) {
        settings.fallbackPreferences.append({QString::fromStdString(name), enabled});
    }
    for (const auto& [name, key] : core.apiKeys) {
        settings.apiKeys.append({QString::fromStdString(name), QString::fromStdString(key)});
    }
    co_return settings;
}

// The core replaces both maps on every write, so the stored ones are read and sent back with
// the change.
QCoro::Task<> NativeSettingsBackend::updateSearchSettings(SearchSettingsChange change) {
    // If this read throws, the error leaves the coroutine before anything is written.
    SearchSettings next = co_await getSearchSettings();
    if (change.fallbackPreferences) {
        // Merged by name: stored a=on, b=off with a change of b=on, c=off gives a=on, b=on, c=off.
        // Sources the change does not name keep their switch.
        for (const auto& [name, on] : *change.fallbackPreferences) putSearchEntry(next.fallbackPreferences, name, on);
    }
    if (change.apiKey) {
        const auto& [source, key] = *change.apiKey;
        if (key.isEmpty()) {
            // Removing a source that has no key leaves the list as it was.
            next.apiKeys.removeIf([&source](const auto& entry) { return entry.first == source; });
        } else {
            putSearchEntry(next.apiKeys, source, key);
        }
    }
    QList<QPair<QString, QString>> keys;
    for (const auto& [name, key] : next.apiKeys) keys.append({name, key});
    QList<QPair<QString, bool>> sources;
    for (const auto& [name, on] : next.fallbackPreferences) sources.append({name, on});
    co_await _core.setSearchSettings(keys, sources);
}

// Only the name: the server keeps the library's other configuration as stored.
QCoro::Task<> HttpSettingsBackend::updateLibraryName(QString name) {
    HttpRequest rename = http_backend::request("POST", QStringLiteral("/api/library/config"),
                                               QJsonObject{{QStringLiteral("name"), name}});
    co_await http_backend::send(_transport, std::move(rename), QStringLiteral("Library name update failed"));
}

QCoro::Task<SearchSettings> HttpSettingsBackend::getSearchSettings() {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("Search settings are kept by the local core, which is not loaded in HTTP mode"));
    // Never reached, but it makes this function a coroutine: the exception is then kept in the
    // task and thrown where the caller awaits it, not at the call.
    co_return {};
}

// The server merges the profile's maps by name, so a map the change does not carry is left out
// rather than sent empty.
QCoro::Task<> HttpSettingsBackend::updateSearchSettings(SearchSettingsChange change) {
    QJsonObject body;
    if (change.fallbackPreferences) {
        QJsonObject sources;
        for (const auto& [name, on] : *change.fallbackPreferences) sources.insert(name, on);
        body.insert(QStringLiteral("fallback_preferences"), sources);
    }
    if (change.apiKey) {
        body.insert(QStringLiteral("api_keys"), QJsonObject{{change.apiKey->first, change.apiKey->second}});
    }
    // Nothing to change, so no request is sent. A list of switches that is present but empty still
    // adds its field, and does go out.
    if (body.isEmpty()) co_return;
    HttpRequest update = http_backend::request("PUT", QStringLiteral("/api/profile"), body);
    // Marked only when the body holds an API key; a change of switches alone is not.
    update.carriesCredentials = change.apiKey.has_value();
    const QString what = QStringLiteral("Search settings update failed");
    co_await http_backend::send(_transport, std::move(update), what);
}
