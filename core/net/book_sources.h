#pragma once

// Clients of the public book services the core asks for metadata, covers and searches. Each
// source is reached at a base URL (a setting of the core, so that tests point it at a local
// server); a source that cannot be reached answers Unavailable with the reason.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_fetch.h"

namespace core::net {

// Source names as the application knows them.
inline constexpr const char* kInventaire = "inventaire";
inline constexpr const char* kOpenLibrary = "openlibrary";
inline constexpr const char* kBnf = "bnf";
inline constexpr const char* kGoogleBooks = "google_books";
// Where Open Library's cover images are served; a source URL setting of its own.
inline constexpr const char* kOpenLibraryCovers = "openlibrary_covers";

// The built-in base URL of a source (or of kOpenLibraryCovers); empty for an unknown name.
// SHELVIO_DEFAULT_SOURCE_URL in the environment replaces every built-in one (tests point it at
// loopback); a source's own URL setting still wins over either.
std::string defaultBaseUrl(std::string_view source);
// The built-in base URL as shipped, whatever the environment says.
std::string shippedBaseUrl(std::string_view source);

struct SourceEdition {
    std::string source;
    std::optional<std::string> title;
    std::vector<std::string> authors;
    std::optional<std::string> publisher;
    std::optional<std::string> publicationYear;  // the year as text
    std::optional<std::string> coverUrl;
    std::optional<std::string> summary;
    std::optional<std::string> isbn;
    std::optional<std::string> language;  // two-letter code when the source tells it
    std::optional<uint32_t> pageCount;
};

enum class SourceState : uint8_t { Found, Empty, Unavailable };

struct SourceAnswer {
    SourceState state = SourceState::Empty;
    std::vector<SourceEdition> editions;
    std::string detail;          // why the source is unavailable
    bool quotaExceeded = false;  // the source refused for its usage quota
};

struct SearchQuery {
    std::optional<std::string> q;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::vector<std::string> languages;  // codes, first preferred
    int limit = 20;
};

struct SourceConfig {
    std::string baseUrl;
    std::string coversUrl;  // Open Library only
    std::string apiKey;     // Google Books only
    FetchOptions fetch;
};

class BookSource {
public:
    virtual ~BookSource() = default;
    virtual const char* name() const = 0;
    virtual SourceAnswer byIsbn(const std::string& isbn, const std::vector<std::string>& languages) = 0;
    virtual SourceAnswer search(const SearchQuery& query) = 0;
    // Whether its editions carry cover images worth a cover search.
    virtual bool offersCovers() const { return true; }
};

std::unique_ptr<BookSource> makeOpenLibrarySource(SourceConfig config);
std::unique_ptr<BookSource> makeGoogleBooksSource(SourceConfig config);
std::unique_ptr<BookSource> makeInventaireSource(SourceConfig config);
std::unique_ptr<BookSource> makeBnfSource(SourceConfig config);

// Shared by the sources.
namespace source_text {
std::string trim(std::string_view text);
// The first run of exactly four digits within 1000..2999, as text.
std::optional<std::string> yearOf(std::string_view text);
// "fre" → "fr", "eng" → "en" …; a two-letter code unchanged; nothing for others.
std::optional<std::string> twoLetterLanguage(std::string_view code);
std::optional<std::string> threeLetterLanguage(std::string_view code);
// A base URL without its trailing slashes.
std::string withoutTrailingSlash(std::string url);
SourceAnswer unavailable(std::string detail);
SourceAnswer fromEditions(std::vector<SourceEdition> editions);
// "HTTP 503" style reason for a reply that is no success, or the transport error.
std::string failureText(const FetchResult& r);
}  // namespace source_text

}  // namespace core::net
