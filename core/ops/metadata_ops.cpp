// Covers, metadata lookup, search settings and the network's holders of an ISBN. The public book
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
using corewire::CoreBook;
using corewire::WireReader;

namespace {

// Books given a cover per call: the application calls it once at start-up.
constexpr size_t kCoverEnrichBatch = 100;

std::string sourceTrimmed(std::string_view s) { return net::source_text::trim(s); }

// Loads the source setup anew for each call, so no operation works with a setup kept from an
// earlier one.
net::MetadataService service(OpContext& ctx) { return net::MetadataService(net::loadSourceSetup(*ctx.database())); }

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

// The preferences come before the API keys on the wire, and both maps are decoded before the
// session opens. The store receives the two together, in one transaction.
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

// Gives a list of at most one language: " fr " becomes "fr", while an absent or blank language
// gives an empty list.
std::vector<std::string> languagesOf(const std::optional<std::string>& language) {
    std::vector<std::string> out;
    if (language && !sourceTrimmed(*language).empty()) out.push_back(sourceTrimmed(*language));
    return out;
}

// An ISBN whose normalised form has neither 10 nor 13 characters is answered with an absent result
// and no source is asked. searchAllCoversForBook throws for the same input.
void lookupBookMetadata(OpContext& ctx) {
    const std::string isbn = ctx.args().readString();
    const auto language = corewire::readOptString(ctx.args());
    const std::string norm = normalizeIsbn(isbn);
    std::optional<corewire::CoreBookMetadata> found;
    if (norm.size() == 10 || norm.size() == 13) found = service(ctx).lookup(norm, languagesOf(language));
    corewire::sse_encode_opt_core_book_metadata(found, ctx.result());
}

// The optional flag is passed on as it came, so the service can tell "not specified" from an
// explicit false.
void searchAllCoversByTitle(OpContext& ctx) {
    const std::string title = ctx.args().readString();
    const auto author = corewire::readOptString(ctx.args());
    const auto useGoogle = corewire::readOptBool(ctx.args());
    corewire::sse_encode_core_cover_search_result(service(ctx).coversByTitle(title, author, useGoogle), ctx.result());
}

void searchAllCoversForBook(OpContext& ctx) {
    const std::string isbn = ctx.args().readString();
    const std::string norm = normalizeIsbn(isbn);
    // The message quotes the text as the caller sent it, not the normalised form, so the user can
    // recognise it.
    if (norm.size() != 10 && norm.size() != 13) throw std::runtime_error("Not an ISBN: " + isbn);
    corewire::sse_encode_core_cover_search_result(service(ctx).coversForIsbn(norm), ctx.result());
}

// Works in three steps: read a batch of books without a cover, ask the sources with no connection
// held, then store all finds in one transaction. A failure while asking therefore leaves the
// database unchanged.
void enrichMissingCovers(OpContext& ctx) {
    std::vector<MissingCoversStore::Book> missing;
    reading<MissingCoversStore>(ctx, [&](MissingCoversStore& store) {
        missing = store.booksWithoutCover(static_cast<int32_t>(kCoverEnrichBatch));
    });
    // Leaves before the service and its sources are built, so a library with nothing to fill costs
    // a single read.
    if (missing.empty()) {
        ctx.result().writeI32(0);
        return;
    }
    net::MetadataService svc = service(ctx);
    std::vector<std::unique_ptr<net::BookSource>> sources;
    // Sources are created once and shared by all books of the batch, in the order usableSources()
    // gives; those that cannot supply covers are left out.
    for (const auto& name : svc.usableSources({})) {
        auto s = svc.makeSource(name);
        if (s->offersCovers()) sources.push_back(std::move(s));
    }
    std::vector<std::pair<std::string, std::string>> found;  // book id → cover
    for (const auto& m : missing) {
        if (sources.empty()) break;  // nothing reachable is left to ask
        // The iterator is advanced by hand because a source may be erased during the walk. With
        // sources A and B, if A is unavailable for the first book, erase() moves on to B for that
        // same book, and the later books ask B alone.
        for (auto it = sources.begin(); it != sources.end();) {
            const net::SourceAnswer a = (*it)->byIsbn(m.isbn, {});
            if (a.state == net::SourceState::Unavailable) {
                it = sources.erase(it);  // not asked again in this run
                continue;
            }
            // A source may return several editions, and the first with a cover is enough; a source
            // whose editions have none passes the book on to the next source.
            const auto withCover = std::find_if(a.editions.begin(), a.editions.end(),
                                                [](const net::SourceEdition& e) { return e.coverUrl.has_value(); });
            if (withCover != a.editions.end()) {
                found.emplace_back(m.id, *withCover->coverUrl);
                // The first cover ends the search for this book, so earlier sources take
                // precedence and a book appears at most once in found.
                break;
            }
            ++it;
        }
    }
    int32_t added = 0;
    // With nothing found, no write transaction is opened and the answer is 0. Otherwise the number
    // comes from fillCovers(), not from the size of found.
    if (!found.empty()) {
        inTransaction<MissingCoversStore>(ctx, [&](MissingCoversStore& store) { added = store.fillCovers(found); });
    }
    ctx.result().writeI32(added);
}

}  // namespace

void registerMetadataOps(HandlerTable& table) {
    table.add(fn::enrichMissingCovers, enrichMissingCovers);
    table.add(fn::getIsbnProviders, getIsbnProviders);
    table.add(fn::installationProfileGetSearchSettings, getSearchSettings);
    table.add(fn::installationProfileSetSearchSettings, setSearchSettings);
    table.add(fn::lookupBookMetadata, lookupBookMetadata);
    table.add(fn::searchAllCoversByTitle, searchAllCoversByTitle);
    table.add(fn::searchAllCoversForBook, searchAllCoversForBook);
}

}  // namespace core
