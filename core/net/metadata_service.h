#pragma once

// Metadata lookup, cover searches and the unified search over the public book sources that
// the search settings allow. Built from a snapshot of the settings, so no database connection
// is held while the sources are asked; sources are asked in parallel.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "book_sources.h"
#include "corewire/records/core_cover_metadata.h"

namespace core {
class Database;
}

namespace core::net {

// The notice sent with search results when Google Books refused for its quota.
inline constexpr const char* kGoogleBooksQuotaNotice = "google_books_quota";

struct SourceSetup {
    corewire::CoreSearchSettings settings;
    std::map<std::string, std::string> urls;  // base URL overrides by source name
    FetchOptions fetch;
};

// The meta key holding the sources' connect and read time-out in milliseconds.
inline constexpr const char* kSourceTimeoutSetting = "metadata_source_timeout_ms";

// The stored search settings, source URLs and time-out.
SourceSetup loadSourceSetup(Database& db);

struct SearchOutcome {
    std::vector<SourceEdition> results;
    std::vector<std::string> notices;
};

class MetadataService final {
public:
    explicit MetadataService(SourceSetup setup);

    // The sources to ask, in order: a source's stored preference, else its default
    // (inventaire and openlibrary on, bnf only for French, google_books off); google_books
    // only with a non-empty API key. `useGoogleBooks`, when given, replaces its preference.
    std::vector<std::string> usableSources(const std::vector<std::string>& languages,
                                           std::optional<bool> useGoogleBooks = std::nullopt) const;
    bool isKnownSource(const std::string& name) const;

    // The first edition found, completed field by field from the other sources' answers;
    // nothing when no source knows the ISBN (or none could be reached).
    std::optional<SourceEdition> lookupEdition(const std::string& isbn, const std::vector<std::string>& languages,
                                               bool* anyAnswered = nullptr);
    std::optional<corewire::CoreBookMetadata> lookup(const std::string& isbn, const std::vector<std::string>& languages);

    corewire::CoreCoverSearchResult coversForIsbn(const std::string& isbn);
    corewire::CoreCoverSearchResult coversByTitle(const std::string& title, const std::optional<std::string>& author,
                                                  std::optional<bool> useGoogleBooks);

    // `onlySource`: ask that source alone (when usable at all).
    SearchOutcome search(const SearchQuery& query, const std::optional<std::string>& onlySource);

    std::unique_ptr<BookSource> makeSource(const std::string& name) const;

private:
    std::string urlOf(const std::string& name) const;
    std::vector<SourceAnswer> askAll(const std::vector<std::string>& names,
                                     const std::function<SourceAnswer(BookSource&)>& ask);
    corewire::CoreCoverSearchResult covers(const std::vector<std::string>& names,
                                           const std::function<SourceAnswer(BookSource&)>& ask);

    SourceSetup _setup;
};

// Metadata of one edition in the record the application receives.
corewire::CoreBookMetadata toMetadata(const SourceEdition& edition);

}  // namespace core::net
