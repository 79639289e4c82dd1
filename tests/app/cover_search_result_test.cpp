// Cover search results: the verdict words of the details screen and the merging of an ISBN
// search with a title search.

#include <gtest/gtest.h>

#include "models/cover_search_result.h"

namespace {

// The defaults give an image from another edition at "openlibrary", so a case spells out just what
// it varies: cover("u2") and cover("u2", false, "bnf") share a URL but differ in source.
CoverCandidate cover(const char* url, bool sameEdition = false, const char* source = "openlibrary") {
    return CoverCandidate({.coverUrl = QString::fromLatin1(url), .source = QString::fromLatin1(source), .sameEdition = sameEdition});
}

// Leaves the detail unset. Cases that compare details build the CoverSourceStatus themselves.
CoverSourceStatus status(const char* source, const char* state) {
    return CoverSourceStatus({.source = QString::fromLatin1(source), .state = QString::fromLatin1(state)});
}

TEST(CoverSearchResultTest, VerdictAndReachability) {
    struct Case {
        const char* name;
        CoverSearchResult result;
        CoverSearchVerdict verdict;
        // Separate from the verdict: it can be true next to found, when images exist but the one
        // source listed failed. An empty source list gives false, since nothing was asked.
        bool nothingReachable;
        int unavailable;
    };
    // The cases fix an order of precedence. Images give found whatever the sources say; without
    // images one "unavailable" gives incomplete; otherwise an "empty" or "found" answer gives
    // none. A source that reports "found" but brings no image therefore still ends in none. A
    // state outside these three, such as "skipped", counts neither as an answer nor as a failure.
    const Case cases[] = {
        {"nothing asked (HTTP mode)", CoverSearchResult(), CoverSearchVerdict::noSource, false, 0},
        {"images although every source failed", CoverSearchResult({cover("u1")}, {status("A", "unavailable")}),
         CoverSearchVerdict::found, true, 1},
        {"one failed, one answered empty", CoverSearchResult({}, {status("A", "unavailable"), status("B", "empty")}),
         CoverSearchVerdict::incomplete, false, 1},
        {"the only source failed", CoverSearchResult({}, {status("A", "unavailable")}), CoverSearchVerdict::incomplete,
         true, 1},
        {"answered without images", CoverSearchResult({}, {status("A", "empty"), status("B", "found")}),
         CoverSearchVerdict::none, false, 0},
        {"a state of the core's own", CoverSearchResult({}, {status("A", "skipped")}), CoverSearchVerdict::noSource, false,
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.verdict(), c.verdict) << c.name;
        EXPECT_EQ(c.result.nothingReachable(), c.nothingReachable) << c.name;
        EXPECT_EQ(c.result.unavailableSources().size(), c.unavailable) << c.name;
    }
    // The text carries the type name as a prefix, so code that stores or compares it depends on
    // the whole string.
    EXPECT_EQ(toString(CoverSearchVerdict::incomplete), QStringLiteral("CoverSearchVerdict.incomplete"));
}

TEST(CoverSearchResultTest, MergingKeepsFirstImagesAndWorstNewsPerSource) {
    struct Case {
        const char* name;
        CoverSearchResult first;
        CoverSearchResult second;
        CoverSearchResult merged;
    };
    // Statuses merge by source with the rank unavailable, then found, then empty, and a tie keeps
    // the one already held. In the first case A turns from "found" to "unavailable" but stays at
    // position 0, B stays second and the new source C is appended. Images merge by URL alone: "u2"
    // from "bnf" is dropped because "u2" from "openlibrary" came before it.
    const Case cases[] = {
        {"unavailable outranks found, first position kept",
         CoverSearchResult({}, {status("A", "found"), status("B", "empty")}),
         CoverSearchResult({}, {status("C", "found"), status("A", "unavailable")}),
         CoverSearchResult({}, {status("A", "unavailable"), status("B", "empty"), status("C", "found")})},
        {"found outranks empty", CoverSearchResult({}, {status("A", "empty")}), CoverSearchResult({}, {status("A", "found")}),
         CoverSearchResult({}, {status("A", "found")})},
        {"empty does not replace found", CoverSearchResult({}, {status("A", "found")}),
         CoverSearchResult({}, {status("A", "empty")}), CoverSearchResult({}, {status("A", "found")})},
        {"equal rank keeps the held status",
         CoverSearchResult({}, {CoverSourceStatus({.source = "A", .state = "unavailable", .detail = QStringLiteral("first")})}),
         CoverSearchResult({}, {CoverSourceStatus({.source = "A", .state = "unavailable", .detail = QStringLiteral("second")})}),
         CoverSearchResult({}, {CoverSourceStatus({.source = "A", .state = "unavailable", .detail = QStringLiteral("first")})})},
        {"the ISBN image wins over the same URL by title, repeats added once",
         CoverSearchResult({cover("u1", true)}, {}),
         CoverSearchResult({cover("u1"), cover("u2"), cover("u2", false, "bnf")}, {}),
         CoverSearchResult({cover("u1", true), cover("u2")}, {})},
        {"a failed core call merged with a good title search",
         CoverSearchResult({}, {CoverSourceStatus({.source = "Shelvio", .state = "unavailable", .detail = QStringLiteral("boom")})}),
         CoverSearchResult({cover("u3")}, {status("openlibrary", "found")}),
         CoverSearchResult({cover("u3")},
                           {CoverSourceStatus({.source = "Shelvio", .state = "unavailable", .detail = QStringLiteral("boom")}),
                            status("openlibrary", "found")})},
    };
    for (const Case& c : cases) {
        // The direction matters: the receiver is the earlier search, and its images, positions and
        // equally ranked statuses win over those of the argument.
        const CoverSearchResult merged = c.first.mergedWith(c.second);
        EXPECT_EQ(merged, c.merged) << c.name;
    }
    // Index 5 is the failed core call, so a case inserted before it or a new order must change
    // this number. One image is enough for found, although "Shelvio" stays listed as unavailable.
    const CoverSearchResult last = cases[5].first.mergedWith(cases[5].second);
    EXPECT_EQ(last.verdict(), CoverSearchVerdict::found);
}

TEST(CoverSearchResultTest, SameEditionMarksEveryImageAndKeepsTheRest) {
    // Neither image starts as the same edition and their sources differ, so a flag left unset or a
    // source overwritten would show.
    const CoverSearchResult result({cover("u1"), cover("u2", false, "bnf")}, {status("bnf", "found")});
    const CoverSearchResult marked = result.asSameEdition();
    // Stops the test here on a wrong count, as the loop below indexes two entries.
    ASSERT_EQ(marked.candidates().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(marked.candidates()[i].sameEdition());
        EXPECT_EQ(marked.candidates()[i].coverUrl(), result.candidates()[i].coverUrl());
        EXPECT_EQ(marked.candidates()[i].source(), result.candidates()[i].source());
    }
    EXPECT_EQ(marked.sources(), result.sources());
}

}  // namespace
