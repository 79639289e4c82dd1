/*
 * Carries the state and the results of metadata-fill runs as plain values. Progress describes a
 * run as a whole, a filled book groups the single values written to it, and the completeness stats
 * group the gaps per field. Each record lists its members in a wireFields overload, which
 * encoding, decoding and toString share; nested records are reached through their own overloads.
 */
#pragma once

// Records of the metadata-fill runs: progress, the values runs wrote, incomplete books and the
// completeness of the owned catalogue.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

// Forward declarations suffice for the reference parameters below.
class WireReader;
class WireWriter;

// The counters are independent members: nothing here ties done to filled, skipped and errored, or
// keeps it within total. A fresh record has total 0, so guard the division when showing done as a
// share of total.
struct CoreFillProgress {
    std::string batchId;
    std::string status;  // "running", "done", "interrupted", "cancelled"
    int64_t total = 0;
    int64_t done = 0;
    int64_t filled = 0;
    int64_t skipped = 0;
    int64_t errored = 0;
    // Absent when there is no title to show, which is distinct from a book whose title is empty.
    std::optional<std::string> currentTitle;
    std::optional<std::string> missingField;

    bool operator==(const CoreFillProgress&) const = default;
};

// One written value. The batch id is repeated in each value, so it can be traced to its run
// without the book around it.
struct CoreFilledField {
    int64_t journalId = 0;
    std::string batchId;
    std::string field;
    std::string value;

    bool operator==(const CoreFilledField&) const = default;
};

struct CoreFilledBook {
    std::string bookId;
    std::string title;
    std::optional<std::string> coverUrl;
    // Each value has its own batchId, so the values of one book need not come from the same run.
    // The vector's order counts in the comparison.
    std::vector<CoreFilledField> fields;

    bool operator==(const CoreFilledBook&) const = default;
};

// Unlike CoreFilledBook, which holds written values, this holds only the names of the missing
// fields, as strings.
struct CoreIncompleteBookDetail {
    std::string id;
    std::string title;
    std::optional<std::string> isbn;
    std::optional<std::string> coverUrl;
    std::vector<std::string> missing;

    bool operator==(const CoreIncompleteBookDetail&) const = default;
};

struct CoreFieldGap {
    std::string field;
    int64_t missing = 0;

    bool operator==(const CoreFieldGap&) const = default;
};

// A plain holder: the totals and the gaps arrive as separate numbers and are not recomputed from
// each other, so changing gaps leaves emptyFields as it was.
struct CoreCompletenessStats {
    int64_t ownedTotal = 0;
    int64_t complete = 0;
    int64_t incomplete = 0;
    int64_t noIsbn = 0;
    int64_t emptyFields = 0;
    std::vector<CoreFieldGap> gaps;

    bool operator==(const CoreCompletenessStats&) const = default;
};

void sse_encode_core_fill_progress(const CoreFillProgress& v, WireWriter& w);
CoreFillProgress sse_decode_core_fill_progress(WireReader& r);
// An empty optional says that there is no progress to report, which differs from a record with all
// counters at 0.
void sse_encode_opt_core_fill_progress(const std::optional<CoreFillProgress>& v, WireWriter& w);
std::optional<CoreFillProgress> sse_decode_opt_core_fill_progress(WireReader& r);

void sse_encode_core_filled_field(const CoreFilledField& v, WireWriter& w);
CoreFilledField sse_decode_core_filled_field(WireReader& r);
void sse_encode_core_filled_book(const CoreFilledBook& v, WireWriter& w);
CoreFilledBook sse_decode_core_filled_book(WireReader& r);
void sse_encode_list_core_filled_book(const std::vector<CoreFilledBook>& v, WireWriter& w);
std::vector<CoreFilledBook> sse_decode_list_core_filled_book(WireReader& r);

void sse_encode_core_incomplete_book_detail(const CoreIncompleteBookDetail& v, WireWriter& w);
CoreIncompleteBookDetail sse_decode_core_incomplete_book_detail(WireReader& r);
void sse_encode_list_core_incomplete_book_detail(const std::vector<CoreIncompleteBookDetail>& v, WireWriter& w);
std::vector<CoreIncompleteBookDetail> sse_decode_list_core_incomplete_book_detail(WireReader& r);

void sse_encode_core_field_gap(const CoreFieldGap& v, WireWriter& w);
CoreFieldGap sse_decode_core_field_gap(WireReader& r);
void sse_encode_core_completeness_stats(const CoreCompletenessStats& v, WireWriter& w);
CoreCompletenessStats sse_decode_core_completeness_stats(WireReader& r);

std::string toString(const CoreFillProgress& v);
std::string toString(const CoreFilledField& v);
std::string toString(const CoreFilledBook& v);
std::string toString(const CoreIncompleteBookDetail& v);
std::string toString(const CoreFieldGap& v);
std::string toString(const CoreCompletenessStats& v);

// Wire order, and the names of the text form.
template <FieldsOf<CoreFillProgress> R, class F>
void wireFields(R& v, F&& f) {
    f("batchId", v.batchId);
    f("status", v.status);
    f("total", v.total);
    f("done", v.done);
    f("filled", v.filled);
    f("skipped", v.skipped);
    f("errored", v.errored);
    f("currentTitle", v.currentTitle);
    f("missingField", v.missingField);
}

template <FieldsOf<CoreFilledField> R, class F>
void wireFields(R& v, F&& f) {
    f("journalId", v.journalId);
    f("batchId", v.batchId);
    f("field", v.field);
    f("value", v.value);
}

// The vector of fields is passed whole; each element is then handled by the CoreFilledField
// overload, so changing that one also changes the bytes of a filled book.
template <FieldsOf<CoreFilledBook> R, class F>
void wireFields(R& v, F&& f) {
    f("bookId", v.bookId);
    f("title", v.title);
    f("coverUrl", v.coverUrl);
    f("fields", v.fields);
}

template <FieldsOf<CoreIncompleteBookDetail> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("title", v.title);
    f("isbn", v.isbn);
    f("coverUrl", v.coverUrl);
    f("missing", v.missing);
}

template <FieldsOf<CoreFieldGap> R, class F>
void wireFields(R& v, F&& f) {
    f("field", v.field);
    f("missing", v.missing);
}

// The gaps go last, after the five fixed counters, and each is written as a CoreFieldGap.
template <FieldsOf<CoreCompletenessStats> R, class F>
void wireFields(R& v, F&& f) {
    f("ownedTotal", v.ownedTotal);
    f("complete", v.complete);
    f("incomplete", v.incomplete);
    f("noIsbn", v.noIsbn);
    f("emptyFields", v.emptyFields);
    f("gaps", v.gaps);
}

}  // namespace corewire
