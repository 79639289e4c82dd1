/*
 * Gives the book sources their common ground: built-in base URLs, helpers that bring outside text
 * into one form, and builders for a SourceAnswer. A source strips its base URL once, passes the
 * fields of a reply through trim, yearOf and twoLetterLanguage, and ends in fromEditions or
 * unavailable. The year and language helpers return nothing when a text does not fit, which leaves
 * the edition's field unset.
 */
#include "book_sources.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace core::net {

std::string defaultBaseUrl(std::string_view source) {
    std::string shipped = shippedBaseUrl(source);
    // An unknown name returns before the environment is read, so the replacement cannot give it an
    // address.
    if (shipped.empty()) return shipped;
    const char* replaced = std::getenv("SHELVIO_DEFAULT_SOURCE_URL");
    // A variable that is set but empty counts as not set.
    return replaced && *replaced ? std::string(replaced) : shipped;
}

std::string shippedBaseUrl(std::string_view source) {
    if (source == kInventaire) return "https://inventaire.io";
    if (source == kOpenLibrary) return "https://openlibrary.org";
    if (source == kOpenLibraryCovers) return "https://covers.openlibrary.org";
    if (source == kBnf) return "https://catalogue.bnf.fr";
    if (source == kGoogleBooks) return "https://www.googleapis.com";
    return {};
}

namespace source_text {

namespace {
// Read in both directions, and the first match wins. Each language has one row, so the way back
// from two letters is unambiguous; the variants "fra" and "deu" are handled in twoLetterLanguage
// instead of here.
constexpr std::array<std::pair<const char*, const char*>, 14> kLanguages{{{"fre", "fr"},
                                                                          {"eng", "en"},
                                                                          {"spa", "es"},
                                                                          {"ger", "de"},
                                                                          {"ita", "it"},
                                                                          {"por", "pt"},
                                                                          {"dut", "nl"},
                                                                          {"tur", "tr"},
                                                                          {"bul", "bg"},
                                                                          {"rus", "ru"},
                                                                          {"jpn", "ja"},
                                                                          {"chi", "zh"},
                                                                          {"ara", "ar"},
                                                                          {"pol", "pl"}}};
}  // namespace

std::string trim(std::string_view text) {
    // The kept text is the half-open range from `b` to `e`; for a text of spaces only the two meet
    // and the result is empty. The casts are needed because isspace is undefined for negative char
    // values.
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

std::optional<std::string> yearOf(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        // The whole run has been consumed, so "19423" is not mistaken for 1942, and the search
        // goes on behind it: "no. 12, 1942" gives "1942".
        if (i - start != 4) continue;
        const std::string year(s.substr(start, 4));
        // Comparing as text matches the numeric order because both sides have four digits.
        if (year >= "1000" && year <= "2999") return year;
    }
    return std::nullopt;
}

std::optional<std::string> twoLetterLanguage(std::string_view code) {
    std::string c;
    for (char ch : code) c += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Region tags are cut: "pt-BR" and "pt_BR" both give "pt". A two-letter code is accepted
    // without being looked up in the table.
    if (c.size() >= 2 && (c.size() == 2 || c[2] == '-' || c[2] == '_')) return c.substr(0, 2);
    if (c == "fra") return std::string("fr");
    if (c == "deu") return std::string("de");
    for (const auto& [three, two] : kLanguages) {
        if (c == three) return std::string(two);
    }
    return std::nullopt;
}

std::optional<std::string> threeLetterLanguage(std::string_view code) {
    // Going through the two-letter form first lets "fr-FR", "fra" and "fre" all end as "fre". A
    // two-letter code without a row in the table gives nothing.
    const auto two = twoLetterLanguage(code);
    if (!two) return std::nullopt;
    for (const auto& [three, t] : kLanguages) {
        if (*two == t) return std::string(three);
    }
    return std::nullopt;
}

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

SourceAnswer unavailable(std::string detail) {
    SourceAnswer a;
    a.state = SourceState::Unavailable;
    a.detail = std::move(detail);
    return a;
}

SourceAnswer fromEditions(std::vector<SourceEdition> editions) {
    SourceAnswer a;
    // The state is taken from the list before the move below empties it.
    a.state = editions.empty() ? SourceState::Empty : SourceState::Found;
    a.editions = std::move(editions);
    return a;
}

std::string failureText(const FetchResult& r) {
    if (!r.answered) return r.error;
    return "HTTP " + std::to_string(r.status);
}

}  // namespace source_text

}  // namespace core::net
