// The covers, metadata, search-settings, recommendation and discovery operations, through the
// runtime's dispatch on a temporary database, with the public book services played by local
// fake servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/collections_store.h"
#include "core/db/database.h"
#include "core/db/search_settings_store.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_cover_metadata.h"
#include "corewire/records/core_recommendation.h"
#include "corewire/records/core_wishlist.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "metadata_fake_sources.h"

namespace {

using namespace core_test;
using corewire::CoreBook;
using corewire::WireReader;
using corewire::WireWriter;
using metadata_test::FakeReply;
using metadata_test::FakeSource;
namespace fn = corewire::fn;

// The one ISBN the Open Library fake has a record for. The fake compares the request with this
// bare 13-digit form, so a hyphenated ISBN must be normalised before it goes out or the fake
// answers with nothing.
const char* kKnownIsbn = "9782070360024";

// Plays a service that is always reachable: anything it does not know still gets status 200 with
// an empty object, which clients must read as "no result" rather than as a failure. The title
// search ignores the query and returns the same single hit every time, so tests can count on
// exactly one candidate from it.
FakeReply openLibrary(const httplib::Request& req) {
    if (req.path == "/api/books" && req.get_param_value("bibkeys") == std::string("ISBN:") + kKnownIsbn)
        return {200, R"({"ISBN:9782070360024": {"title": "L'Étranger", "authors": [{"name": "Albert Camus"}],
            "publish_date": "1972", "number_of_pages": 0, "cover": {"large": "http://ol/l.jpg"}}})"};
    if (req.path == "/search.json") return {200, R"({"docs": [{"title": "L'Étranger", "cover_i": 9, "language": ["fre"]}]})"};
    return {200, "{}"};
}

// Each test gets its own directory, database and runtime. Books, collections and source URLs are
// written straight through the stores, then the operation under test goes through call() and its
// payload is decoded by ok(). The stores and the runtime share one database, so what a helper
// writes is what the next call sees.
class MetadataOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        _rt.openDatabase(dbPath());
    }
    // Runs before the members are destroyed, so the runtime is already shut down when its
    // destructor and that of the directory follow.
    void TearDown() override { _rt.shutdown(); }

    std::filesystem::path dbPath() const { return _dir.path() / "library.sqlite"; }

    Message call(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        return callOp(_rt, funcId, args);
    }

    // Checks for success, then decodes the payload with the given function. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value; after a failure the test
    // therefore carries on into the decoder. The error text is read from the payload only when the
    // action is an error.
    template <typename Decode>
    auto ok(const Message& m, Decode decode) {
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS) << (m.action == CORE_ACTION_ERROR ? payloadString(m) : "");
        WireReader r(m.payload);
        return decode(r);
    }

    // Open Library at `ol`; Inventaire, BnF and Google Books at `others`.
    void pointSources(const std::string& ol, const std::string& others) {
        // The handle is held in a local declared before the session, so it outlives the session
        // that came from it. The other helpers that open a session keep the same order.
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::SearchSettingsStore store(s, db->path());
        // The URLs are stored in the database, so this can be called again in the middle of a test
        // and later calls will go to the new addresses.
        store.setSourceUrl("openlibrary", ol);
        store.setSourceUrl("openlibrary_covers", "http://covers.test");
        for (const char* name : {"inventaire", "bnf", "google_books"}) store.setSourceUrl(name, others);
    }

    // Replaces the stored settings through the real operation. The preferences must be written
    // before the keys, the order the operation reads them in. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void setSettings(const corewire::CoreSearchSettings& settings) {
        WireWriter w;
        corewire::sse_encode_bool_map(settings.fallbackPreferences, w);
        corewire::sse_encode_string_map(settings.apiKeys, w);
        ASSERT_EQ(call(fn::installationProfileSetSearchSettings, w.bytes()).action, CORE_ACTION_SUCCESS);
    }

    corewire::CoreSearchSettings getSettings() {
        return ok(call(fn::installationProfileGetSearchSettings), corewire::sse_decode_core_search_settings);
    }

    // Writes the book through the store instead of an operation and returns the id it was given. A
    // field left out stays unset, which matters to the tests: a book without a status counts as
    // unread, and one without a cover is a candidate for enrichment.
    std::string addBook(const std::string& title, const std::optional<std::string>& author,
                        const std::optional<std::string>& isbn, const std::optional<std::string>& status = std::nullopt,
                        const std::optional<std::string>& subjects = std::nullopt,
                        const std::optional<std::string>& cover = std::nullopt) {
        CoreBook b = corewire::makeCoreBook(title, true, false);
        b.author = author;
        b.isbn = isbn;
        b.readingStatus = status;
        b.subjects = subjects;
        b.coverUrl = cover;
        auto db = _rt.database();
        core::DbSession s = db->session();
        return *core::BooksStore(s).create(b).id;
    }

    // Declared before the runtime so that it is destroyed after it; the database file lies in this
    // directory.
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
};

// Takes its argument by value, so the caller's list keeps its order. Used where a test cares about
// which entries come back but not in which order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The ISBN comes first and the optional language second; a missing language is still written, as
// an absent optional, rather than left off the end.
std::vector<uint8_t> lookupArgs(const std::string& isbn, const std::optional<std::string>& lang) {
    WireWriter w;
    w.writeString(isbn);
    corewire::writeOptString(w, lang);
    return w.bytes();
}

TEST_F(MetadataOpsTest, SearchSettingsRoundTripWithKeysSealedAtRest) {
    EXPECT_TRUE(getSettings().fallbackPreferences.empty());
    EXPECT_TRUE(getSettings().apiKeys.empty());

    corewire::CoreSearchSettings settings;
    settings.fallbackPreferences.set("bnf", true);
    settings.fallbackPreferences.set("inventaire", false);
    settings.apiKeys.set("google_books", "AIza-very-secret-key");
    // An empty key must come back as an entry with an empty value, since the whole map is compared
    // below.
    settings.apiKeys.set("cleared", "");
    setSettings(settings);
    const auto back = getSettings();
    EXPECT_EQ(back.fallbackPreferences, settings.fallbackPreferences);
    EXPECT_EQ(back.apiKeys, settings.apiKeys);

    // The database is closed before its files are read from disk. The search covers the
    // write-ahead log as well as the main file, because SQLite can leave recent pages there. If
    // there is no log file the stream yields no text and that round passes.
    _rt.closeDatabase();
    for (const char* file : {"library.sqlite", "library.sqlite-wal"}) {
        std::ifstream in(_dir.path() / file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        // Looks for a fragment from the middle of the key, so the key would be found even if it
        // were stored with something around it.
        EXPECT_EQ(all.str().find("very-secret"), std::string::npos) << file;
    }
    // Without its key file, a copied database hands out no key.
    std::filesystem::remove(_dir.path() / core::SearchSettingsStore::kKeyFileName);
    // Reopening without the key file must still work: only the API keys are lost, while the
    // preferences, which do not depend on that file, come back unchanged.
    _rt.openDatabase(dbPath());
    EXPECT_TRUE(getSettings().apiKeys.empty());
    EXPECT_EQ(getSettings().fallbackPreferences, settings.fallbackPreferences);

    // Saving empty settings clears what was stored, which shows that a save replaces the earlier
    // preferences and does not merge into them.
    setSettings({});
    EXPECT_TRUE(getSettings().fallbackPreferences.empty());
}

TEST_F(MetadataOpsTest, LookupBookMetadata) {
    FakeSource ol(openLibrary);
    // With the other sources unreachable, whatever is found can only have come from Open Library,
    // and their failure must not spoil the result.
    pointSources(ol.url(), metadata_test::unreachableUrl());
    using Meta = std::optional<corewire::CoreBookMetadata>;
    // The fake only knows 9782070360024, so a hit for 978-2-07-036002-4 proves the hyphens were
    // removed before the request.
    const Meta found = ok(call(fn::lookupBookMetadata, lookupArgs("978-2-07-036002-4", "fr")),
                          corewire::sse_decode_opt_core_book_metadata);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "L'Étranger");
    EXPECT_EQ(found->author, "Albert Camus");
    EXPECT_EQ(found->publicationYear, "1972");
    EXPECT_EQ(found->coverUrl, "http://ol/l.jpg");
    EXPECT_FALSE(found->pageCount) << "a page count of 0 is no page count";

    // Neither case is an error: ok() expects success and the decoded optional is empty. The first
    // ISBN is well formed (its weighted digits sum to 38, giving check digit 2) but unknown to the
    // fake; the second is not an ISBN at all.
    for (const char* isbn : {"9780000000002", "not an isbn"}) {
        SCOPED_TRACE(isbn);
        EXPECT_FALSE(ok(call(fn::lookupBookMetadata, lookupArgs(isbn, std::nullopt)),
                        corewire::sse_decode_opt_core_book_metadata));
    }
}

TEST_F(MetadataOpsTest, CoverSearchesReportEverySourceAsked) {
    FakeSource ol(openLibrary);
    // One body serves both kinds of request: it has an empty "entities" object and an empty
    // "results" list, so the source counts as reachable but without a result.
    FakeSource empty([](const httplib::Request&) { return FakeReply{200, R"({"entities": {}, "results": []})"}; });
    pointSources(ol.url(), empty.url());
    corewire::CoreSearchSettings settings;
    settings.apiKeys.set("google_books", "key");
    setSettings(settings);
    {
        // Overrides Google Books alone, after pointSources has set it with the others, so that one
        // source finds something, one is empty and one cannot be reached. The braces end the
        // session before the next operation is called.
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::SearchSettingsStore(s, db->path()).setSourceUrl("google_books", metadata_test::unreachableUrl());
    }

    WireWriter byIsbn;
    byIsbn.writeString(kKnownIsbn);
    const auto isbnResult = ok(call(fn::searchAllCoversForBook, byIsbn.bytes()), corewire::sse_decode_core_cover_search_result);
    ASSERT_EQ(isbnResult.candidates.size(), 1u);
    EXPECT_EQ(isbnResult.candidates[0].url, "http://ol/l.jpg");
    EXPECT_EQ(isbnResult.candidates[0].source, "openlibrary");
    // Having an API key is not enough to be asked: the settings saved above hold a key for Google
    // Books but no preference that turns it on.
    ASSERT_EQ(isbnResult.sources.size(), 2u) << "Google Books is off by default";
    EXPECT_EQ(isbnResult.sources[0].source, "inventaire");
    EXPECT_EQ(isbnResult.sources[0].state, "empty");
    EXPECT_EQ(isbnResult.sources[1].state, "found");

    WireWriter byTitle;
    byTitle.writeString("L'Étranger");
    corewire::writeOptString(byTitle, std::string("Camus"));
    // The last argument is true, and this time Google Books is in the report although the saved
    // settings have not changed.
    corewire::writeOptBool(byTitle, true);
    const auto titleResult = ok(call(fn::searchAllCoversByTitle, byTitle.bytes()), corewire::sse_decode_core_cover_search_result);
    ASSERT_EQ(titleResult.sources.size(), 3u);
    EXPECT_EQ(titleResult.sources[2].source, "google_books");
    // A source that fails is still listed, with a reason in its detail, and does not take away the
    // candidate another source found.
    EXPECT_EQ(titleResult.sources[2].state, "unavailable");
    EXPECT_TRUE(titleResult.sources[2].detail && !titleResult.sources[2].detail->empty());
    ASSERT_EQ(titleResult.candidates.size(), 1u);
    // The search reply holds only a cover number, so the address is built from the configured
    // covers URL: number 9 gives /b/id/9-L.jpg.
    EXPECT_EQ(titleResult.candidates[0].url, "http://covers.test/b/id/9-L.jpg");
    // The reply says "fre"; the candidate carries the two-letter form "fr".
    EXPECT_EQ(titleResult.candidates[0].language, "fr");
}

TEST_F(MetadataOpsTest, EnrichMissingCoversFillsOnlyWhatIsMissing) {
    FakeSource ol(openLibrary);
    pointSources(ol.url(), metadata_test::unreachableUrl());
    // Four books, of which one can be filled: the fake has a cover for the first, nothing for the
    // second, the third has a cover already and the fourth has no ISBN to look up.
    const std::string known = addBook("L'Étranger", "Albert Camus", kKnownIsbn);
    addBook("Unknown", std::nullopt, "9780000000002");
    addBook("Covered", std::nullopt, "9780441013593", std::nullopt, std::nullopt, "mine.jpg");
    addBook("No ISBN", std::nullopt, std::nullopt);

    const auto count = [&] { return ok(call(fn::enrichMissingCovers), [](WireReader& r) { return r.readI32(); }); };
    EXPECT_EQ(count(), 1);
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        EXPECT_EQ(core::BooksStore(s).get(known).coverUrl, "http://ol/l.jpg");
    }
    // A second run finds nothing more to add: the first book now has its cover, and the unknown
    // one still has none to be found.
    EXPECT_EQ(count(), 0);

    // Unreachable sources give a count of 0 in a successful reply, not an error.
    pointSources(metadata_test::unreachableUrl(), metadata_test::unreachableUrl());
    addBook("Later", std::nullopt, "9782070360031");
    EXPECT_EQ(count(), 0) << "nothing reachable adds nothing";
}

TEST_F(MetadataOpsTest, RecommendationsRestOnSharedAuthorsAndSubjects) {
    // Dune is tied to Children of Dune by author and to Foundation by the subject SF. Dune Messiah
    // shares the author too but is already read, and Cooking and Emma share nothing with it.
    const std::string dune = addBook("Dune", "Frank Herbert", "9780441013593", "read", R"(["SF"])");
    const std::string children = addBook("Children of Dune", "Frank Herbert", std::nullopt, "to_read");
    const std::string foundation = addBook("Foundation", "Isaac Asimov", std::nullopt, std::nullopt, R"(["SF"])");
    addBook("Cooking", "Chef", std::nullopt);
    addBook("Emma", "Jane Austen", std::nullopt, "read");
    addBook("Dune Messiah", "Frank Herbert", std::nullopt, "read");

    WireWriter args;
    args.writeString(dune);
    args.writeBool(false);
    const auto forDune = ok(call(fn::getBookRecommendations, args.bytes()), corewire::sse_decode_list_core_recommendation);
    // Dune Messiah must be missing, since read books are not recommended, and so must Dune itself.
    // The shared author ranks above the shared subject.
    ASSERT_EQ(forDune.size(), 2u);
    EXPECT_EQ(forDune[0].book.id, children);
    EXPECT_EQ(forDune[0].reasons[0].kind, "same_author");
    EXPECT_EQ(forDune[0].reasons[0].detail, "Frank Herbert");
    EXPECT_EQ(forDune[1].book.id, foundation);
    EXPECT_EQ(forDune[1].reasons[0].kind, "shared_subject");

    WireWriter none;
    none.writeBool(false);
    const auto personal = ok(call(fn::getPersonalRecommendations, none.bytes()),
                             corewire::sse_decode_core_recommendation_response);
    // The basis is the three books marked read: Dune, Emma and Dune Messiah. Frank Herbert leads
    // the authors with two of them against one for Jane Austen.
    EXPECT_EQ(personal.basisBookCount, 3u);
    EXPECT_EQ(personal.topAuthors, (std::vector<std::string>{"Frank Herbert", "Jane Austen"}));
    EXPECT_EQ(personal.topSubjects, std::vector<std::string>{"SF"});
    ASSERT_EQ(personal.recommendations.size(), 2u);
    EXPECT_EQ(personal.recommendations[0].book.id, children);

    WireWriter unknown;
    unknown.writeString("no-such-book");
    unknown.writeBool(false);
    // An id that matches no book is an error here, unlike a metadata lookup that finds nothing.
    EXPECT_EQ(call(fn::getBookRecommendations, unknown.bytes()).action, CORE_ACTION_ERROR);
}

TEST_F(MetadataOpsTest, DiscoveryInputsAndIsbnProviders) {
    // The ISBN is stored with hyphens on purpose; the lists below must hold it as 9780441013593.
    const std::string one = addBook("Dune", "Frank Herbert", "978-0-441-01359-3", "read");
    const std::string two = addBook("Dune Messiah", "Frank Herbert, Brian Herbert", "9780593098233");
    addBook("L'Étranger", "Albert Camus", std::nullopt, "read");
    std::string seriesId;
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::CollectionsStore collections(s, core::utcNowText);
        seriesId = collections.create("Dune saga", std::nullopt).id;
        collections.markAsSeries(seriesId, true);
        collections.addBook(seriesId, one);
        collections.addBook(seriesId, two);
        collections.create("Not a series", std::nullopt);
        // The peer and its copy are inserted with plain SQL. The row keeps the ISBN in both its
        // 10-digit form and its normalised 13-digit form, and the provider lookup further down has
        // to match the two.
        s.exec("INSERT INTO peers (id, name, url, library_uuid, status, created_at, updated_at) VALUES"
               " (4, 'Ann''s books', 'http://10.0.0.4:8000', 'uuid-4', 'connected', 'x', 'x')");
        s.exec("INSERT INTO peer_books (peer_id, remote_id, isbn, isbn_norm, title, available_copies, cached_at)"
               " VALUES (4, 'r1', '0441013597', '9780441013593', 'Dune', 2, 'x')");
    }

    const auto inputs = ok(call(fn::getDiscoveryLookupInputs), corewire::sse_decode_core_discovery_lookup_inputs);
    EXPECT_EQ(sorted(inputs.ownedIsbns), (std::vector<std::string>{"9780441013593", "9780593098233"}));
    // There is one key for each author of a book, so the book with two authors gives two keys.
    // Both halves are normalised: "L'Étranger" becomes "l etranger".
    EXPECT_EQ(sorted(inputs.ownedTitleAuthorKeys),
              (std::vector<std::string>{"dune messiah|brian herbert", "dune messiah|frank herbert", "dune|frank herbert",
                                        "l etranger|albert camus"}));
    // Two books are read but only one has an ISBN. The other is known only by its title and author
    // key, which is why both lists exist.
    EXPECT_EQ(inputs.readIsbns, std::vector<std::string>{"9780441013593"});
    EXPECT_EQ(sorted(inputs.readTitleAuthorKeys), (std::vector<std::string>{"dune|frank herbert", "l etranger|albert camus"}));
    // The plain collection is left out because it was never marked as a series.
    ASSERT_EQ(inputs.seriesLookups.size(), 1u);
    EXPECT_EQ(inputs.seriesLookups[0].key, seriesId);
    EXPECT_EQ(inputs.seriesLookups[0].name, "Dune saga");
    EXPECT_EQ(inputs.seriesLookups[0].memberIsbns.size(), 2u);
    ASSERT_FALSE(inputs.authorLookups.empty());
    // This author comes first with two books, and both of their ISBNs serve as anchors.
    EXPECT_EQ(inputs.authorLookups[0].name, "Frank Herbert");
    EXPECT_EQ(inputs.authorLookups[0].anchorIsbns.size(), 2u);

    WireWriter isbns;
    // 0-441-01359-7 is the 10-digit form of 9780441013593: drop the 7, put 978 in front and the
    // new check digit is 3. No peer has the second ISBN, so it gives no entry.
    corewire::writeStringList(isbns, {"0-441-01359-7", "9782070360024"});
    const auto providers = ok(call(fn::getIsbnProviders, isbns.bytes()), corewire::sse_decode_list_core_wishlist_provider);
    ASSERT_EQ(providers.size(), 1u);
    // The ISBN comes back exactly as it was asked for, hyphens included, so the caller can match
    // replies to its own list.
    EXPECT_EQ(providers[0].isbn, "0-441-01359-7");
    EXPECT_EQ(providers[0].name, "Ann's books");
    EXPECT_EQ(providers[0].peerId, 4);
    EXPECT_EQ(providers[0].availableCopies, 2);
}

}  // namespace
