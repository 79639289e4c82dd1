/*
 * Chooses which book sources to ask, asks them at the same time and folds their answers into one
 * edition, a list of covers or a list of search results. The queries pass a list of names to
 * askAll, which builds a fresh source for each name on its own thread and hands the answers back
 * in the order of the names. Merging and the dropping of repeated covers rest on that order: the
 * earlier source wins. The threads share only the settings snapshot, which stays unchanged after
 * construction, and the caller's function. A source that fails becomes an unavailable answer, so
 * it does not spoil the others.
 */
#include "metadata_service.h"

#include <algorithm>
#include <functional>
#include <future>
#include <set>

#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/search_settings_store.h"

namespace core::net {

namespace {

// The order here is the order of asking and so the precedence in every merge. A name added here
// also needs a branch in makeSource, which otherwise gives null for it.
const std::vector<std::string>& allSources() {
    static const std::vector<std::string> names{kInventaire, kOpenLibrary, kBnf, kGoogleBooks};
    return names;
}

// False for an empty list, so a query that names no language leaves bnf to its stored preference.
bool wantsFrench(const std::vector<std::string>& languages) {
    return std::any_of(languages.begin(), languages.end(),
                       [](const std::string& l) { return source_text::twoLetterLanguage(l) == "fr"; });
}

// {"A", "B"} gives "A, B"; an empty list gives an empty text, which is why toMetadata checks for
// authors first.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Closes a gap only: a value already there stays, so calling this in source order keeps the
// earliest one.
template <typename T>
void fill(std::optional<T>& target, const std::optional<T>& from) {
    if (!target && from) target = from;
}

}  // namespace

SourceSetup loadSourceSetup(Database& db) {
    SourceSetup setup;
    DbSession session = db.session();
    SearchSettingsStore store(session, db.path());
    setup.settings = store.get();
    for (auto& [name, url] : store.sourceUrls()) setup.urls[name] = url;
    // How long a source may take to answer, a setting like the sources' addresses.
    if (const auto ms = meta::read(session, kSourceTimeoutSetting)) {
        // std::stoi throws on a text that does not start with a number or does not fit an int; the
        // time-outs then keep their defaults, as they do for zero or a negative value.
        try {
            const int value = std::stoi(*ms);
            if (value > 0) setup.fetch.connectTimeoutMs = setup.fetch.readTimeoutMs = value;
        } catch (const std::exception&) {
        }
    }
    return setup;
}

// The source, the ISBN and the language of the edition are not carried over. Without authors the
// author stays unset rather than becoming an empty text.
corewire::CoreBookMetadata toMetadata(const SourceEdition& e) {
    corewire::CoreBookMetadata m;
    m.title = e.title;
    if (!e.authors.empty()) m.author = joined(e.authors);
    m.publisher = e.publisher;
    m.publicationYear = e.publicationYear;
    m.coverUrl = e.coverUrl;
    m.summary = e.summary;
    m.pageCount = e.pageCount;
    return m;
}

MetadataService::MetadataService(SourceSetup setup) : _setup(std::move(setup)) {}

bool MetadataService::isKnownSource(const std::string& name) const {
    return std::find(allSources().begin(), allSources().end(), name) != allSources().end();
}

std::vector<std::string> MetadataService::usableSources(const std::vector<std::string>& languages,
                                                        std::optional<bool> useGoogleBooks) const {
    std::vector<std::string> out;
    for (const auto& name : allSources()) {
        // The default before any preference: bnf follows the languages, google_books is off, the
        // rest are on.
        bool on = name == kBnf ? wantsFrench(languages) : name != kGoogleBooks;
        // A stored preference replaces the default both ways, so bnf can be on without French and
        // off with it.
        if (const bool* pref = _setup.settings.fallbackPreferences.find(name)) on = *pref;
        if (name == kGoogleBooks) {
            if (useGoogleBooks) on = *useGoogleBooks;
            const std::string* key = _setup.settings.apiKeys.find(kGoogleBooks);
            // Tested last, so that neither the preference nor the caller's override can switch
            // google_books on without a key.
            on = on && key && !key->empty();
        }
        if (on) out.push_back(name);
    }
    return out;
}

// Serves the cover service as well, whose address has an entry of its own beside those of the
// sources.
std::string MetadataService::urlOf(const std::string& name) const {
    const auto it = _setup.urls.find(name);
    return it != _setup.urls.end() ? it->second : defaultBaseUrl(name);
}

// Builds a new source on each call with its own copy of the settings, so the threads of askAll
// share no source object. The result is null for a name outside allSources.
std::unique_ptr<BookSource> MetadataService::makeSource(const std::string& name) const {
    SourceConfig c;
    c.baseUrl = urlOf(name);
    c.fetch = _setup.fetch;
    if (name == kOpenLibrary) {
        c.coversUrl = urlOf(kOpenLibraryCovers);
        return makeOpenLibrarySource(std::move(c));
    }
    if (name == kGoogleBooks) {
        if (const std::string* key = _setup.settings.apiKeys.find(kGoogleBooks)) c.apiKey = *key;
        return makeGoogleBooksSource(std::move(c));
    }
    if (name == kInventaire) return makeInventaireSource(std::move(c));
    if (name == kBnf) return makeBnfSource(std::move(c));
    return nullptr;
}

std::vector<SourceAnswer> MetadataService::askAll(const std::vector<std::string>& names,
                                                  const std::function<SourceAnswer(BookSource&)>& ask) {
    std::vector<std::future<SourceAnswer>> pending;
    for (const auto& name : names) {
        // std::launch::async forces a thread per source; the default policy could put the work off
        // until get() and ask them one after another. The name is copied because the loop variable
        // moves on, while ask may be a reference: the futures are waited for before this method is
        // left.
        pending.push_back(std::async(std::launch::async, [this, name, &ask] {
            // Caught inside the thread, since get() would otherwise throw the exception again here
            // and the other answers would be lost.
            try {
                auto source = makeSource(name);
                return ask(*source);
            } catch (const std::exception& e) {
                return source_text::unavailable(e.what());
            }
        }));
    }
    std::vector<SourceAnswer> out;
    // Collected in the order of names, whichever source finishes first. Sources taking 1, 2 and 5
    // seconds cost about 5 in all, not 8.
    for (auto& f : pending) out.push_back(f.get());
    return out;
}

std::optional<SourceEdition> MetadataService::lookupEdition(const std::string& isbn,
                                                            const std::vector<std::string>& languages,
                                                            bool* anyAnswered) {
    const auto names = usableSources(languages);
    const auto answers = askAll(names, [&](BookSource& s) { return s.byIsbn(isbn, languages); });
    std::optional<SourceEdition> merged;
    bool answered = false;
    for (const auto& a : answers) {
        // An answer without editions counts too, so the caller can tell an unknown ISBN from
        // sources that could not be reached.
        if (a.state != SourceState::Unavailable) answered = true;
        for (const auto& e : a.editions) {
            // An edition without a title is passed over entirely: it neither becomes the base nor
            // fills gaps.
            if (!e.title) continue;
            if (!merged) {
                merged = e;
                continue;
            }
            // Authors are taken as a whole list and never mixed from two editions. If the base has
            // a title and no page count and the next edition says 320, the result keeps its title
            // and gets 320.
            if (merged->authors.empty()) merged->authors = e.authors;
            fill(merged->publisher, e.publisher);
            fill(merged->publicationYear, e.publicationYear);
            fill(merged->coverUrl, e.coverUrl);
            fill(merged->summary, e.summary);
            fill(merged->language, e.language);
            fill(merged->pageCount, e.pageCount);
        }
    }
    // The ISBN asked for replaces whatever form the source gave.
    if (merged) merged->isbn = isbn;
    if (anyAnswered) *anyAnswered = answered;
    return merged;
}

std::optional<corewire::CoreBookMetadata> MetadataService::lookup(const std::string& isbn,
                                                                  const std::vector<std::string>& languages) {
    const auto edition = lookupEdition(isbn, languages);
    if (!edition) return std::nullopt;
    return toMetadata(*edition);
}

corewire::CoreCoverSearchResult MetadataService::covers(const std::vector<std::string>& names,
                                                        const std::function<SourceAnswer(BookSource&)>& ask) {
    std::vector<std::string> asked;
    for (const auto& n : names) {
        // This source serves only for the question and is dropped; askAll builds its own. A source
        // without covers gets no status entry at all.
        if (makeSource(n)->offersCovers()) asked.push_back(n);
    }
    const auto answers = askAll(asked, ask);
    corewire::CoreCoverSearchResult out;
    std::set<std::string> seen;
    // answers[i] belongs to asked[i] because askAll keeps the order.
    for (size_t i = 0; i < asked.size(); ++i) {
        const SourceAnswer& a = answers[i];
        corewire::CoreCoverSourceStatus status{asked[i], "empty", std::nullopt};
        if (a.state == SourceState::Unavailable) {
            status.state = "unavailable";
            status.detail = a.detail;
        } else {
            for (const auto& e : a.editions) {
                // A cover address counts for the first source that gave it. A later source whose
                // covers were all seen already therefore reports "empty", not "found".
                if (!e.coverUrl || !seen.insert(*e.coverUrl).second) continue;
                out.candidates.push_back({*e.coverUrl, asked[i], e.language});
                status.state = "found";
            }
        }
        out.sources.push_back(std::move(status));
    }
    return out;
}

corewire::CoreCoverSearchResult MetadataService::coversForIsbn(const std::string& isbn) {
    return covers(usableSources({}), [&](BookSource& s) { return s.byIsbn(isbn, {}); });
}

corewire::CoreCoverSearchResult MetadataService::coversByTitle(const std::string& title,
                                                               const std::optional<std::string>& author,
                                                               std::optional<bool> useGoogleBooks) {
    SearchQuery q;
    q.title = title;
    q.author = author;
    // The limit goes to each source, so the joined list can hold more than 10 candidates.
    q.limit = 10;
    return covers(usableSources({}, useGoogleBooks), [&](BookSource& s) { return s.search(q); });
}

SearchOutcome MetadataService::search(const SearchQuery& query, const std::optional<std::string>& onlySource) {
    std::vector<std::string> names;
    if (onlySource) {
        // A source the user picked is asked even when off by default; Google Books still
        // needs its key.
        const auto usable = usableSources(query.languages, true);
        if (*onlySource != kGoogleBooks ||
            std::find(usable.begin(), usable.end(), kGoogleBooks) != usable.end())
            names.push_back(*onlySource);
    } else {
        names = usableSources(query.languages);
    }
    const auto answers = askAll(names, [&](BookSource& s) { return s.search(query); });
    SearchOutcome out;
    for (const auto& a : answers) {
        // An unavailable source otherwise leaves no trace in the outcome: its detail is not passed
        // on.
        if (a.quotaExceeded) out.notices.push_back(kGoogleBooksQuotaNotice);
        // Results are appended source by source, without removing editions that two sources both
        // returned.
        out.results.insert(out.results.end(), a.editions.begin(), a.editions.end());
    }
    return out;
}

}  // namespace core::net
