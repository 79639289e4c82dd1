#pragma once

// The installation's search settings (which public sources may be used and the API keys the
// user entered) and the base URL of each public book source.
//
// API keys are secrets: they are stored only sealed, under a key held in a file of its own
// beside the database (kKeyFileName, mode 0600), with the source name bound in. A database
// copied elsewhere without that file loses its keys (they read as absent) rather than
// handing them out. This guards against a copied database or backup, not against someone who
// can read the user's files. No function here logs a key or puts one in an error text.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_cover_metadata.h"

namespace core {

class DbSession;

class SearchSettingsStore final {
public:
    static constexpr const char* kKeyFileName = "search_keys.kek";

    // `dbPath`: the database file; the key file lives in its folder.
    SearchSettingsStore(DbSession& session, std::filesystem::path dbPath);

    // Both maps in the order they were last set; empty maps when never set.
    corewire::CoreSearchSettings get();
    // Replaces both maps.
    void set(const corewire::CoreSearchSettings& settings);

    // The stored base URL of a source, or nothing (the source's built-in address applies).
    std::optional<std::string> sourceUrl(const std::string& source);
    // Every stored base URL, by source name.
    std::vector<std::pair<std::string, std::string>> sourceUrls();
    // An empty URL removes the override. Only http and https URLs are taken.
    void setSourceUrl(const std::string& source, const std::string& url);

private:
    DbSession& _session;
    std::filesystem::path _keyFile;
};

}  // namespace core
