/*
 * Describes what a lookup by ISBN and a cover search return, and the settings that go with them. A
 * search result nests two lists of smaller records, each with its own field list, so the encoder
 * and decoder work down from the result to its candidates and source states. The settings record
 * pairs two ordered maps, which also have wire functions of their own for calls that send them
 * separately.
 */
#pragma once

// Book metadata found by ISBN, the outcome of a cover search over every source, and the
// installation's search settings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../ordered_map.h"
#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

// Every member is optional, so a lookup can report just the parts it found. A default-built record
// is valid and means that no field is known.
struct CoreBookMetadata {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> publisher;
    // Text here, whereas CoreBook holds the year as an optional int32_t: moving it into a book
    // takes a parse that can fail.
    std::optional<std::string> publicationYear;
    std::optional<std::string> coverUrl;
    std::optional<std::string> summary;
    // Unsigned here but int32_t in CoreBook, so a count above 2147483647 would not fit when
    // carried over.
    std::optional<uint32_t> pageCount;

    bool operator==(const CoreBookMetadata&) const = default;
};

struct CoreCoverCandidate {
    std::string url;
    std::string source;
    std::optional<std::string> language;

    bool operator==(const CoreCoverCandidate&) const = default;
};

// state: "found", "empty" or "unavailable".
struct CoreCoverSourceStatus {
    std::string source;
    // A plain string, so the type itself does not limit it to the three values above; code that
    // branches on it needs a path for others.
    std::string state;
    std::optional<std::string> detail;

    bool operator==(const CoreCoverSourceStatus&) const = default;
};

// The two lists are separate: a result with no candidates can still carry source states, which
// tell a source that had nothing from one that could not be reached.
struct CoreCoverSearchResult {
    std::vector<CoreCoverCandidate> candidates;
    std::vector<CoreCoverSourceStatus> sources;

    bool operator==(const CoreCoverSearchResult&) const = default;
};

// A plain record. The API keys are the user's secrets: never log them.
struct CoreSearchSettings {
    OrderedMap<bool> fallbackPreferences;
    OrderedMap<std::string> apiKeys;

    // Compares both maps, keys included, through OrderedMap's own equality.
    bool operator==(const CoreSearchSettings&) const = default;
};

void sse_encode_core_book_metadata(const CoreBookMetadata& v, WireWriter& w);
CoreBookMetadata sse_decode_core_book_metadata(WireReader& r);
// The outer optional separates no metadata at all from a record that is present but has all its
// fields empty.
void sse_encode_opt_core_book_metadata(const std::optional<CoreBookMetadata>& v, WireWriter& w);
std::optional<CoreBookMetadata> sse_decode_opt_core_book_metadata(WireReader& r);
std::string toString(const CoreBookMetadata& v);

void sse_encode_core_cover_candidate(const CoreCoverCandidate& v, WireWriter& w);
CoreCoverCandidate sse_decode_core_cover_candidate(WireReader& r);
std::string toString(const CoreCoverCandidate& v);

void sse_encode_core_cover_source_status(const CoreCoverSourceStatus& v, WireWriter& w);
CoreCoverSourceStatus sse_decode_core_cover_source_status(WireReader& r);
std::string toString(const CoreCoverSourceStatus& v);

void sse_encode_core_cover_search_result(const CoreCoverSearchResult& v, WireWriter& w);
CoreCoverSearchResult sse_decode_core_cover_search_result(WireReader& r);
std::string toString(const CoreCoverSearchResult& v);

void sse_encode_core_search_settings(const CoreSearchSettings& v, WireWriter& w);
CoreSearchSettings sse_decode_core_search_settings(WireReader& r);
// The two maps as op 135 takes them: preferences first, then keys.
void sse_encode_bool_map(const OrderedMap<bool>& v, WireWriter& w);
// Returns a map that owns its entries, so it does not depend on the reader afterwards.
OrderedMap<bool> sse_decode_bool_map(WireReader& r);
void sse_encode_string_map(const OrderedMap<std::string>& v, WireWriter& w);
OrderedMap<std::string> sse_decode_string_map(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreBookMetadata> R, class F>
void wireFields(R& v, F&& f) {
    f("title", v.title);
    f("author", v.author);
    f("publisher", v.publisher);
    f("publicationYear", v.publicationYear);
    f("coverUrl", v.coverUrl);
    f("summary", v.summary);
    f("pageCount", v.pageCount);
}

template <FieldsOf<CoreCoverCandidate> R, class F>
void wireFields(R& v, F&& f) {
    f("url", v.url);
    f("source", v.source);
    f("language", v.language);
}

template <FieldsOf<CoreCoverSourceStatus> R, class F>
void wireFields(R& v, F&& f) {
    f("source", v.source);
    f("state", v.state);
    f("detail", v.detail);
}

template <FieldsOf<CoreCoverSearchResult> R, class F>
void wireFields(R& v, F&& f) {
    // Both members are vectors of records, so changing the field list of either element type
    // changes the bytes of this result too.
    f("candidates", v.candidates);
    f("sources", v.sources);
}

template <FieldsOf<CoreSearchSettings> R, class F>
void wireFields(R& v, F&& f) {
    // Same order as the two separate maps above: preferences, then keys.
    f("fallbackPreferences", v.fallbackPreferences);
    f("apiKeys", v.apiKeys);
}

}  // namespace corewire
