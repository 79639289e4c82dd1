// Covers, metadata lookup, search settings, recommendations and discovery. The public book
// sources are asked with no database connection held; their answers are written afterwards in
// a short transaction of their own.

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/books_store.h"
#include "core/db/collections_store.h"
#include "core/db/database.h"
#include "core/db/missing_covers_store.h"
#include "core/db/search_settings_store.h"
#include "core/db/wishlists_store.h"
#include "core/net/metadata_service.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_cover_metadata.h"
#include "corewire/records/core_recommendation.h"
#include "corewire/records/core_wishlist.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "corewire/identity_forms.h"
#include "ops.h"
#include "store_access.h"
#include "corewire/bounded_json.h"

namespace core {

namespace fn = corewire::fn;
using corewire::normalizeIdentityText;
using corewire::titleAuthorKey;
using corewire::CoreBook;
using corewire::WireReader;

namespace {

constexpr size_t kDefaultRecommendations = 10;
constexpr size_t kTopAuthorsAndSubjects = 5;
constexpr size_t kAuthorLookups = 10;
// Books given a cover per call: the application calls it once at start-up.
constexpr size_t kCoverEnrichBatch = 100;

std::string sourceTrimmed(std::string_view s) { return net::source_text::trim(s); }

// The names in an author text: split at "," and ";".
std::vector<std::string> authorNames(const std::optional<std::string>& author) {
    std::vector<std::string> out;
    if (!author) return out;
    std::string part;
    for (char c : *author + ",") {
        if (c == ',' || c == ';') {
            if (auto t = sourceTrimmed(part); !t.empty()) out.push_back(t);
            part.clear();
        } else {
            part += c;
        }
    }
    return out;
}

// The subjects of a JSON array text; nothing readable gives none.
std::vector<std::string> subjectsOf(const CoreBook& b) {
    std::vector<std::string> out;
    if (!b.subjects) return out;
    const auto parsed = corewire::parseBoundedJson(*b.subjects);
    if (!parsed.is_array()) return out;
    for (const auto& e : parsed) {
        if (!e.is_string()) continue;
        if (auto t = sourceTrimmed(e.get<std::string>()); !t.empty()) out.push_back(t);
    }
    return out;
}

bool isRead(const CoreBook& b) { return b.readingStatus == "read"; }

std::string discoveryIsbn(const std::optional<std::string>& isbn) {
    return isbn ? corewire::isbnIdentityForm(*isbn) : std::string();
}

void addUnique(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& v) {
    if (!v.empty() && seen.insert(v).second) list.push_back(v);
}

std::vector<std::string> titleAuthorKeys(const CoreBook& b) {
    std::vector<std::string> out;
    for (const auto& a : authorNames(b.author)) {
        if (auto k = titleAuthorKey(b.title, a); !k.empty()) out.push_back(k);
    }
    return out;
}

std::vector<CoreBook> allBooks(OpContext& ctx) {
    auto db = ctx.database();
    DbSession session = db->session();
    return BooksStore(session).list(std::nullopt, std::nullopt);
}

net::MetadataService service(OpContext& ctx) { return net::MetadataService(net::loadSourceSetup(*ctx.database())); }

// Most frequent first; ties in order of first appearance.
std::vector<std::string> mostFrequent(const std::vector<std::string>& items, size_t n) {
    std::vector<std::pair<std::string, size_t>> counts;
    std::map<std::string, size_t> index;
    for (const auto& i : items) {
        const auto [it, added] = index.emplace(i, counts.size());
        if (added) counts.emplace_back(i, 0);
        ++counts[it->second].second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (size_t k = 0; k < counts.size() && k < n; ++k) out.push_back(counts[k].first);
    return out;
}

// Books sharing an author or subject with the weighted basis, best first.
std::vector<corewire::CoreRecommendation> rank(const std::vector<CoreBook>& candidates,
                                               const std::map<std::string, double>& authorWeights,
                                               const std::map<std::string, double>& subjectWeights, size_t limit) {
    std::vector<corewire::CoreRecommendation> out;
    for (const auto& b : candidates) {
        corewire::CoreRecommendation r;
        r.book = b;
        for (const auto& a : authorNames(b.author)) {
            if (const auto it = authorWeights.find(normalizeIdentityText(a)); it != authorWeights.end()) {
                r.score += 2.0 * it->second;
                r.reasons.push_back({"same_author", a});
            }
        }
        for (const auto& s : subjectsOf(b)) {
            if (const auto it = subjectWeights.find(s); it != subjectWeights.end()) {
                r.score += it->second;
                r.reasons.push_back({"same_subject", s});
            }
        }
        if (r.score > 0) out.push_back(std::move(r));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

// The optional argument both recommendation ops carry: the most suggestions wanted.
size_t limitArg(WireReader& r) {
    const auto limit = corewire::readOpt(r, [](WireReader& rr) { return rr.readU32(); });
    return limit ? *limit : kDefaultRecommendations;
}

void getBookRecommendations(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    const size_t limit = limitArg(ctx.args());
    const auto books = allBooks(ctx);
    const auto source = std::find_if(books.begin(), books.end(), [&](const CoreBook& b) { return b.id == bookId; });
    if (source == books.end()) throw std::runtime_error("Book not found: " + bookId);
    std::map<std::string, double> authors, subjects;
    for (const auto& a : authorNames(source->author)) authors[normalizeIdentityText(a)] = 1.0;
    for (const auto& s : subjectsOf(*source)) subjects[s] = 1.0;
    std::vector<CoreBook> candidates;
    for (const auto& b : books) {
        if (b.id != bookId && !isRead(b)) candidates.push_back(b);
    }
    corewire::sse_encode_list_core_recommendation(rank(candidates, authors, subjects, limit), ctx.result());
}

void getPersonalRecommendations(OpContext& ctx) {
    const size_t limit = limitArg(ctx.args());
    const auto books = allBooks(ctx);
    // What the user has read says most; without any read book, the owned library stands in.
    std::vector<const CoreBook*> basis;
    for (const auto& b : books) {
        if (isRead(b)) basis.push_back(&b);
    }
    if (basis.empty()) {
        for (const auto& b : books) {
            if (b.owned && !b.wanted.value_or(false)) basis.push_back(&b);
        }
    }
    std::vector<std::string> authorList, subjectList;
    for (const auto* b : basis) {
        for (const auto& a : authorNames(b->author)) authorList.push_back(a);
        for (const auto& s : subjectsOf(*b)) subjectList.push_back(s);
    }
    corewire::CoreRecommendationResponse response;
    response.topAuthors = mostFrequent(authorList, kTopAuthorsAndSubjects);
    response.topSubjects = mostFrequent(subjectList, kTopAuthorsAndSubjects);
    response.basisBookCount = static_cast<uint32_t>(basis.size());

    // A top author or subject weighs as often as it occurs in the basis.
    std::map<std::string, double> authors, subjects;
    for (const auto& a : response.topAuthors) {
        authors[normalizeIdentityText(a)] = static_cast<double>(std::count(authorList.begin(), authorList.end(), a));
    }
    for (const auto& t : response.topSubjects) {
        subjects[t] = static_cast<double>(std::count(subjectList.begin(), subjectList.end(), t));
    }
    std::set<const CoreBook*> inBasis(basis.begin(), basis.end());
    std::vector<CoreBook> candidates;
    for (const auto& b : books) {
        if (!inBasis.count(&b) && !isRead(b)) candidates.push_back(b);
    }
    response.recommendations = rank(candidates, authors, subjects, limit);
    corewire::sse_encode_core_recommendation_response(response, ctx.result());
}

void getDiscoveryLookupInputs(OpContext& ctx) {
    auto db = ctx.database();
    DbSession session = db->session();
    const auto books = BooksStore(session).list(std::nullopt, std::nullopt);
    CollectionsStore collections(session, utcNowText);

    corewire::CoreDiscoveryLookupInputs out;
    std::set<std::string> ownedIsbns, ownedKeys, readIsbns, readKeys;
    std::vector<std::string> authorList;
    std::map<std::string, std::vector<std::string>> anchors;  // author → ISBNs
    for (const auto& b : books) {
        const std::string isbn = discoveryIsbn(b.isbn);
        if (b.owned && !b.wanted.value_or(false)) {
            addUnique(out.ownedIsbns, ownedIsbns, isbn);
            for (const auto& k : titleAuthorKeys(b)) addUnique(out.ownedTitleAuthorKeys, ownedKeys, k);
            for (const auto& a : authorNames(b.author)) {
                authorList.push_back(a);
                if (!isbn.empty()) anchors[a].push_back(isbn);
            }
        }
        if (isRead(b)) {
            addUnique(out.readIsbns, readIsbns, isbn);
            for (const auto& k : titleAuthorKeys(b)) addUnique(out.readTitleAuthorKeys, readKeys, k);
        }
    }
    for (const auto& c : collections.list()) {
        if (c.source != "series") continue;
        corewire::CoreDiscoverySeriesLookup lookup;
        lookup.key = c.id;
        lookup.name = c.name;
        std::set<std::string> isbns, keys;
        for (const auto& member : collections.books(c.id)) {
            const std::string isbn = discoveryIsbn(member.isbn);
            if (!isbn.empty() && isbns.insert(isbn).second) {
                lookup.isbns.push_back(isbn);
                lookup.memberIsbns.push_back(isbn);
            }
            for (const auto& a : authorNames(member.author)) {
                addUnique(lookup.memberTitleAuthorKeys, keys, titleAuthorKey(member.title, a));
            }
        }
        out.seriesLookups.push_back(std::move(lookup));
    }
    for (const auto& name : mostFrequent(authorList, kAuthorLookups)) {
        corewire::CoreDiscoveryAuthorLookup lookup;
        lookup.name = name;
        std::set<std::string> seen;
        for (const auto& isbn : anchors[name]) addUnique(lookup.anchorIsbns, seen, isbn);
        out.authorLookups.push_back(std::move(lookup));
    }
    corewire::sse_encode_core_discovery_lookup_inputs(out, ctx.result());
}

// Libraries of the network whose cached catalogue holds an owned copy of the ISBN.
void getIsbnProviders(OpContext& ctx) {
    const std::vector<std::string> isbns = corewire::readStringList(ctx.args());
    std::vector<corewire::CoreWishlistProvider> out;
    reading<WishlistsStore>(ctx, [&](WishlistsStore& store) { out = store.ownersOf(isbns); });
    corewire::sse_encode_list_core_wishlist_provider(out, ctx.result());
}

void getSearchSettings(OpContext& ctx) {
    auto db = ctx.database();
    DbSession session = db->session();
    corewire::sse_encode_core_search_settings(SearchSettingsStore(session, db->path()).get(), ctx.result());
}

void setSearchSettings(OpContext& ctx) {
    corewire::CoreSearchSettings settings;
    settings.fallbackPreferences = corewire::sse_decode_bool_map(ctx.args());
    settings.apiKeys = corewire::sse_decode_string_map(ctx.args());
    auto db = ctx.database();
    DbSession session = db->session();
    Transaction tx(session);
    SearchSettingsStore(session, db->path()).set(settings);
    tx.commit();
}

std::vector<std::string> languagesOf(const std::optional<std::string>& language) {
    std::vector<std::string> out;
    if (language && !sourceTrimmed(*language).empty()) out.push_back(sourceTrimmed(*language));
    return out;
}

void lookupBookMetadata(OpContext& ctx) {
    const std::string isbn = ctx.args().readString();
    const auto language = corewire::readOptString(ctx.args());
    const std::string norm = normalizeIsbn(isbn);
    std::optional<corewire::CoreBookMetadata> found;
    if (norm.size() == 10 || norm.size() == 13) found = service(ctx).lookup(norm, languagesOf(language));
    corewire::sse_encode_opt_core_book_metadata(found, ctx.result());
}

void searchAllCoversByTitle(OpContext& ctx) {
    const std::string title = ctx.args().readString();
    const auto author = corewire::readOptString(ctx.args());
    const auto useGoogle = corewire::readOptBool(ctx.args());
    corewire::sse_encode_core_cover_search_result(service(ctx).coversByTitle(title, author, useGoogle), ctx.result());
}

void searchAllCoversForBook(OpContext& ctx) {
    const std::string isbn = ctx.args().readString();
    const std::string norm = normalizeIsbn(isbn);
    if (norm.size() != 10 && norm.size() != 13) throw std::runtime_error("Not an ISBN: " + isbn);
    corewire::sse_encode_core_cover_search_result(service(ctx).coversForIsbn(norm), ctx.result());
}

void enrichMissingCovers(OpContext& ctx) {
    std::vector<MissingCoversStore::Book> missing;
    reading<MissingCoversStore>(ctx, [&](MissingCoversStore& store) {
        missing = store.booksWithoutCover(static_cast<int32_t>(kCoverEnrichBatch));
    });
    if (missing.empty()) {
        ctx.result().writeI32(0);
        return;
    }
    net::MetadataService svc = service(ctx);
    std::vector<std::unique_ptr<net::BookSource>> sources;
    for (const auto& name : svc.usableSources({})) {
        auto s = svc.makeSource(name);
        if (s->offersCovers()) sources.push_back(std::move(s));
    }
    std::vector<std::pair<std::string, std::string>> found;  // book id → cover
    for (const auto& m : missing) {
        if (sources.empty()) break;  // nothing reachable is left to ask
        for (auto it = sources.begin(); it != sources.end();) {
            const net::SourceAnswer a = (*it)->byIsbn(m.isbn, {});
            if (a.state == net::SourceState::Unavailable) {
                it = sources.erase(it);  // not asked again in this run
                continue;
            }
            const auto withCover = std::find_if(a.editions.begin(), a.editions.end(),
                                                [](const net::SourceEdition& e) { return e.coverUrl.has_value(); });
            if (withCover != a.editions.end()) {
                found.emplace_back(m.id, *withCover->coverUrl);
                break;
            }
            ++it;
        }
    }
    int32_t added = 0;
    if (!found.empty()) {
        inTransaction<MissingCoversStore>(ctx, [&](MissingCoversStore& store) { added = store.fillCovers(found); });
    }
    ctx.result().writeI32(added);
}

}  // namespace

void registerMetadataOps(HandlerTable& table) {
    table.add(fn::enrichMissingCovers, enrichMissingCovers);
    table.add(fn::getBookRecommendations, getBookRecommendations);
    table.add(fn::getDiscoveryLookupInputs, getDiscoveryLookupInputs);
    table.add(fn::getIsbnProviders, getIsbnProviders);
    table.add(fn::getPersonalRecommendations, getPersonalRecommendations);
    table.add(fn::installationProfileGetSearchSettings, getSearchSettings);
    table.add(fn::installationProfileSetSearchSettings, setSearchSettings);
    table.add(fn::lookupBookMetadata, lookupBookMetadata);
    table.add(fn::searchAllCoversByTitle, searchAllCoversByTitle);
    table.add(fn::searchAllCoversForBook, searchAllCoversForBook);
}

}  // namespace core
