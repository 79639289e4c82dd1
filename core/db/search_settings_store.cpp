/*
 * Maps three tables to and from the search settings: preferences and API keys are replaced as
 * whole lists, while source URLs change one row at a time. Both directions of the key path make
 * libsodium ready, load the key file into a self-wiping buffer, then seal or unseal row by row
 * with the source name. The position column written by set() lets get() return the same order.
 * Reading never creates a key file; set() does so when it has keys to store and none loads.
 */
#include "search_settings_store.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "core/crypto/key_file.h"
#include "core/crypto/sealed_text.h"
#include "database.h"

namespace core {

namespace fs = std::filesystem;

namespace {

using Key = crypto::SealKey;

// The destructor wipes the key on each way out of a scope, early returns and exceptions included.
struct KeyGuard {
    Key key{};
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

bool loadKey(const fs::path& file, Key& key) { return crypto::readKeyFile(file, key.data(), key.size()); }

void createKey(const fs::path& file, Key& key) {
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    crypto::writeKeyFile(file, key.data(), key.size(), "search");
}

bool isWebUrl(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

SearchSettingsStore::SearchSettingsStore(DbSession& session, fs::path dbPath)
    : _session(session), _keyFile(dbPath.parent_path() / kKeyFileName) {}

corewire::CoreSearchSettings SearchSettingsStore::get() {
    corewire::CoreSearchSettings out;
    Statement prefs(_session, "SELECT source, enabled FROM search_preferences ORDER BY position");
    while (prefs.step()) out.fallbackPreferences.set(prefs.columnText(0), prefs.columnBool(1));

    Statement keys(_session, "SELECT source, sealed FROM search_api_keys ORDER BY position");
    std::vector<std::pair<std::string, std::string>> sealed;
    while (keys.step()) sealed.emplace_back(keys.columnText(0), keys.columnText(1));
    // Without sealed rows the key file is not touched.
    if (sealed.empty()) return out;

    crypto::ensureSodium();
    KeyGuard kek;
    if (!loadKey(_keyFile, kek.key)) return out;  // keys of another installation: gone
    for (const auto& [source, text] : sealed) {
        // A row that does not unseal under this key and source name is left out; the others are
        // still returned.
        if (auto plain = crypto::unseal(kek.key, source, text)) {
            out.apiKeys.set(source, std::move(*plain));
        }
    }
    return out;
}

void SearchSettingsStore::set(const corewire::CoreSearchSettings& settings) {
    _session.exec("DELETE FROM search_preferences");
    _session.exec("DELETE FROM search_api_keys");
    Statement pref(_session, "INSERT INTO search_preferences (source, enabled, position) VALUES (?1, ?2, ?3)");
    int position = 0;
    for (const auto& [source, enabled] : settings.fallbackPreferences) {
        // The prepared statement is run once per entry, so it must be reset before new values are
        // bound.
        pref.reset();
        pref.bindText(1, source).bindBool(2, enabled).bindInt(3, position++).run();
    }
    // The old key rows are already deleted here, so an empty map clears them without needing a key
    // file.
    if (settings.apiKeys.empty()) return;

    crypto::ensureSodium();
    KeyGuard kek;
    // A fresh key can replace one that does not load because no row sealed under the earlier key
    // is left.
    if (!loadKey(_keyFile, kek.key)) createKey(_keyFile, kek.key);
    Statement key(_session, "INSERT INTO search_api_keys (source, sealed, position) VALUES (?1, ?2, ?3)");
    position = 0;
    for (const auto& [source, secret] : settings.apiKeys) {
        key.reset();
        key.bindText(1, source).bindText(2, crypto::seal(kek.key, source, secret)).bindInt(3, position++).run();
    }
}

std::optional<std::string> SearchSettingsStore::sourceUrl(const std::string& source) {
    Statement st(_session, "SELECT base_url FROM metadata_sources WHERE source = ?1");
    if (!st.bindText(1, source).step()) return std::nullopt;
    return st.columnText(0);
}

std::vector<std::pair<std::string, std::string>> SearchSettingsStore::sourceUrls() {
    Statement st(_session, "SELECT source, base_url FROM metadata_sources ORDER BY source");
    std::vector<std::pair<std::string, std::string>> out;
    while (st.step()) out.emplace_back(st.columnText(0), st.columnText(1));
    return out;
}

void SearchSettingsStore::setSourceUrl(const std::string& source, const std::string& url) {
    if (url.empty()) {
        Statement st(_session, "DELETE FROM metadata_sources WHERE source = ?1");
        st.bindText(1, source).run();
        return;
    }
    if (!isWebUrl(url)) throw std::runtime_error("a source URL must begin with http:// or https://");
    // The upsert keeps one row per source, whether or not it had a URL before.
    Statement st(_session,
                 "INSERT INTO metadata_sources (source, base_url) VALUES (?1, ?2) "
                 "ON CONFLICT(source) DO UPDATE SET base_url = excluded.base_url");
    st.bindText(1, source).bindText(2, url).run();
}

}  // namespace core
