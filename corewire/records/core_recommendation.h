/*
 * Models two nested record trees: a response holds recommendations, each with its book and
 * reasons, and the discovery inputs hold series and author lookups beside flat key lists. The
 * nested reason and lookup types have a wireFields overload but no codec functions of their own,
 * so they travel inside the record that holds them. Field order in wireFields is the wire order,
 * and both ends must agree on it.
 */
#pragma once

// Personal recommendations and the inputs of series and author discovery: plain records, no
// text form.

#include <cstdint>
#include <string>
#include <vector>

#include "../record_fields.h"
#include "core_book.h"

namespace corewire {

class WireReader;
class WireWriter;

struct CoreRecommendationReason {
    std::string kind;  // "same_author", "same_subject" …
    std::string detail;

    bool operator==(const CoreRecommendationReason&) const = default;
};

// Holds its book by value, which is why core_book.h is included and CoreBook is not just declared.
struct CoreRecommendation {
    CoreBook book;
    double score = 0;
    std::vector<CoreRecommendationReason> reasons;

    // The score is compared exactly, and a NaN score makes a record unequal even to itself.
    bool operator==(const CoreRecommendation&) const = default;
};

// List order counts in equality: the same topAuthors in another order make a different response.
struct CoreRecommendationResponse {
    std::vector<CoreRecommendation> recommendations;
    std::vector<std::string> topSubjects;
    std::vector<std::string> topAuthors;
    uint32_t basisBookCount = 0;

    bool operator==(const CoreRecommendationResponse&) const = default;
};

// The three lists are independent: the struct does not require equal lengths, and any of them may
// be empty.
struct CoreDiscoverySeriesLookup {
    std::string key;
    std::string name;
    std::vector<std::string> isbns;
    std::vector<std::string> memberIsbns;
    std::vector<std::string> memberTitleAuthorKeys;

    bool operator==(const CoreDiscoverySeriesLookup&) const = default;
};

struct CoreDiscoveryAuthorLookup {
    std::string name;
    std::vector<std::string> anchorIsbns;

    bool operator==(const CoreDiscoveryAuthorLookup&) const = default;
};

// An empty list is the only way to say "none" here, as no member is optional.
struct CoreDiscoveryLookupInputs {
    std::vector<CoreDiscoverySeriesLookup> seriesLookups;
    std::vector<CoreDiscoveryAuthorLookup> authorLookups;
    std::vector<std::string> ownedIsbns;
    std::vector<std::string> ownedTitleAuthorKeys;
    std::vector<std::string> readIsbns;
    std::vector<std::string> readTitleAuthorKeys;

    bool operator==(const CoreDiscoveryLookupInputs&) const = default;
};

void sse_encode_core_recommendation(const CoreRecommendation& v, WireWriter& w);
CoreRecommendation sse_decode_core_recommendation(WireReader& r);
void sse_encode_list_core_recommendation(const std::vector<CoreRecommendation>& v, WireWriter& w);
std::vector<CoreRecommendation> sse_decode_list_core_recommendation(WireReader& r);

void sse_encode_core_recommendation_response(const CoreRecommendationResponse& v, WireWriter& w);
CoreRecommendationResponse sse_decode_core_recommendation_response(WireReader& r);

void sse_encode_core_discovery_lookup_inputs(const CoreDiscoveryLookupInputs& v, WireWriter& w);
CoreDiscoveryLookupInputs sse_decode_core_discovery_lookup_inputs(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreRecommendationReason> R, class F>
void wireFields(R& v, F&& f) {
    // Needed although no codec is declared for this type: it describes the elements of
    // CoreRecommendation::reasons.
    f("kind", v.kind);
    f("detail", v.detail);
}

template <FieldsOf<CoreRecommendation> R, class F>
void wireFields(R& v, F&& f) {
    f("book", v.book);
    f("score", v.score);
    f("reasons", v.reasons);
}

template <FieldsOf<CoreRecommendationResponse> R, class F>
void wireFields(R& v, F&& f) {
    f("recommendations", v.recommendations);
    f("topSubjects", v.topSubjects);
    f("topAuthors", v.topAuthors);
    f("basisBookCount", v.basisBookCount);
}

template <FieldsOf<CoreDiscoverySeriesLookup> R, class F>
void wireFields(R& v, F&& f) {
    f("key", v.key);
    f("name", v.name);
    f("isbns", v.isbns);
    f("memberIsbns", v.memberIsbns);
    f("memberTitleAuthorKeys", v.memberTitleAuthorKeys);
}

template <FieldsOf<CoreDiscoveryAuthorLookup> R, class F>
void wireFields(R& v, F&& f) {
    f("name", v.name);
    f("anchorIsbns", v.anchorIsbns);
}

template <FieldsOf<CoreDiscoveryLookupInputs> R, class F>
void wireFields(R& v, F&& f) {
    f("seriesLookups", v.seriesLookups);
    f("authorLookups", v.authorLookups);
    // This list and the three after it share one type, so a swapped order would decode without an
    // error and mix owned with read keys.
    f("ownedIsbns", v.ownedIsbns);
    f("ownedTitleAuthorKeys", v.ownedTitleAuthorKeys);
    f("readIsbns", v.readIsbns);
    f("readTitleAuthorKeys", v.readTitleAuthorKeys);
}

}  // namespace corewire
