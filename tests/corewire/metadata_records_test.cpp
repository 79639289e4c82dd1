// The cover, metadata, search-settings, recommendation and discovery records: wire layout,
// round trips and the text forms of the named ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corewire/records/core_cover_metadata.h"
#include "corewire/records/core_recommendation.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "encoded_record.h"
#include "hex.h"

using namespace corewire;

namespace {

using test_wire::encoded;

TEST(MetadataRecords, WireLayouts) {
    // Nothing is set, and the whole record is seven absence flags: each of its seven fields is
    // optional and takes one 00 byte.
    CoreBookMetadata allAbsent;
    CoreBookMetadata pages;
    pages.title = "a";
    // Zero is a real page count. It travels as the flag 01 and four zero bytes, whereas an unset
    // count is a lone 00.
    pages.pageCount = 0;
    CoreSearchSettings settings;
    // A map travels as a 32-bit entry count, then each key and its value. The "bnf" entry is
    // 01000000 for the count, 03000000 626e66 for the key and 01 for true. The fallback map goes
    // before the API keys.
    settings.fallbackPreferences.set("bnf", true);
    settings.apiKeys.set("g", "k");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"metadata, every field absent", encoded(allAbsent, sse_encode_core_book_metadata), "00 00 00 00 00 00 00"},
        {"metadata, a title and a page count of 0", encoded(pages, sse_encode_core_book_metadata),
         "01 01000000 61 | 00 00 00 00 00 | 01 00000000"},
        {"absent metadata", encoded(std::optional<CoreBookMetadata>{}, sse_encode_opt_core_book_metadata), "00"},
        {"two empty maps", encoded(CoreSearchSettings{}, sse_encode_core_search_settings), "00000000 00000000"},
        {"one entry each", encoded(settings, sse_encode_core_search_settings),
         "01000000 03000000 626e66 01 | 01000000 01000000 67 01000000 6b"},
        {"cover candidate", encoded(CoreCoverCandidate{"u", "s", std::nullopt}, sse_encode_core_cover_candidate),
         "01000000 75 01000000 73 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are compared directly, so the literals may run digits together and use lower
        // case; bytes() takes both.
        EXPECT_EQ(c.bytes, test_hex::bytes(c.hex));
    }
}

TEST(MetadataRecords, RoundTripsKeepEveryField) {
    CoreCoverSearchResult covers;
    // One candidate has a language and the other has none, and the sources do the same with their
    // detail text, so both states of each optional pass through a list.
    covers.candidates = {{"http://a/1.jpg", "openlibrary", "fr"}, {"http://b/2.jpg", "inventaire", std::nullopt}};
    covers.sources = {{"openlibrary", "found", std::nullopt}, {"bnf", "unavailable", "HTTP 503"}};
    const auto coverBytes = encoded(covers, sse_encode_core_cover_search_result);
    WireReader cr(coverBytes);
    EXPECT_EQ(sse_decode_core_cover_search_result(cr), covers);

    CoreRecommendationResponse recs;
    CoreRecommendation r;
    r.book = makeCoreBook("Dune", true, false);
    r.book.id = "b1";
    r.score = 2.5;
    r.reasons = {{"same_author", "Frank Herbert"}, {"same_subject", "SF"}};
    recs.recommendations = {r};
    recs.topSubjects = {"SF"};
    recs.topAuthors = {"Frank Herbert", "Ursula K. Le Guin"};
    // A value other than zero makes a dropped or misplaced count show up in the comparison after
    // the lists that go before it.
    recs.basisBookCount = 7;
    const auto recBytes = encoded(recs, sse_encode_core_recommendation_response);
    WireReader rr(recBytes);
    EXPECT_EQ(sse_decode_core_recommendation_response(rr), recs);

    CoreDiscoveryLookupInputs inputs;
    // The series entry nests three string lists of different lengths (2, 1 and 1). If one count
    // were misread, each later field would start at the wrong byte.
    inputs.seriesLookups = {{"c1", "Dune", {"1", "2"}, {"1"}, {"dune|frank herbert"}}};
    inputs.authorLookups = {{"Frank Herbert", {"1", "3"}}};
    inputs.ownedIsbns = {"1"};
    inputs.ownedTitleAuthorKeys = {"dune|frank herbert"};
    inputs.readIsbns = {"3"};
    inputs.readTitleAuthorKeys = {"x|y"};
    const auto inBytes = encoded(inputs, sse_encode_core_discovery_lookup_inputs);
    WireReader ir(inBytes);
    EXPECT_EQ(sse_decode_core_discovery_lookup_inputs(ir), inputs);
}

TEST(MetadataRecords, TruncatedRepliesFail) {
    CoreCoverSearchResult covers;
    covers.candidates = {{"http://a/1.jpg", "openlibrary", "fr"}};
    auto bytes = encoded(covers, sse_encode_core_cover_search_result);
    // Only the end is cut off, so the decoder reads most of the reply correctly before it runs
    // out. It must then throw and not return the part it has.
    bytes.resize(bytes.size() - 3);
    WireReader r(bytes);
    EXPECT_THROW(sse_decode_core_cover_search_result(r), WireRangeError);
}

TEST(MetadataRecords, TextFormsListEveryFieldInOrder) {
    CoreBookMetadata m;
    // Two of the seven fields are set, the first and the last; the five between them must still be
    // named, with null as their value.
    m.title = "T";
    m.pageCount = 12;
    EXPECT_EQ(toString(m),
              "CoreBookMetadata(title: T, author: null, publisher: null, publicationYear: null, coverUrl: null, "
              "summary: null, pageCount: 12)");
    EXPECT_EQ(toString(CoreCoverCandidate{"u", "s", "fr"}), "CoreCoverCandidate(url: u, source: s, language: fr)");
    CoreCoverSearchResult result;
    // Nested records print through their own text form inside square brackets, so a change to the
    // candidate's or the status's text also changes this one.
    result.candidates = {{"u", "s", std::nullopt}};
    result.sources = {{"s", "found", std::nullopt}};
    EXPECT_EQ(toString(result),
              "CoreCoverSearchResult(candidates: [CoreCoverCandidate(url: u, source: s, language: null)], "
              "sources: [CoreCoverSourceStatus(source: s, state: found, detail: null)])");
}

}  // namespace
