#pragma once

// The pattern every core record follows: a plain struct whose members are in wire order,
// defaulted value equality, its field list (record_fields.h), a pair of sse_encode_/sse_decode_
// functions generated from that list and, for named records, a text form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

struct CoreBook {
    std::optional<std::string> id;
    std::string title;
    std::optional<std::string> author;
    std::optional<std::string> isbn;
    std::optional<std::string> summary;
    std::optional<std::string> publisher;
    std::optional<int32_t> publicationYear;
    std::optional<std::string> coverUrl;
    std::optional<std::string> largeCoverUrl;
    std::optional<std::string> readingStatus;
    std::optional<int32_t> shelfPosition;
    std::optional<int32_t> userRating;
    std::optional<std::string> subjects;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> finishedReadingAt;
    std::optional<std::string> startedReadingAt;
    bool owned = false;
    std::optional<double> price;
    std::optional<std::vector<std::string>> digitalFormats;
    bool isPrivate = false;  // `private` on the wire
    std::optional<int32_t> pageCount;
    std::optional<std::string> addedAt;
    std::optional<std::string> hubCoverUploadFailedAt;
    std::optional<bool> isBorrowed;
    std::optional<bool> isLent;
    std::optional<bool> wanted;
    std::optional<std::vector<std::string>> wishedBy;

    bool operator==(const CoreBook&) const = default;
};

// A CoreBook whose texts point into the bytes it was decoded from (or into a CoreBook): for the
// long book list, which converts every record at once and keeps none of these texts.
struct CoreBookView {
    using Text = std::optional<std::string_view>;
    using TextList = std::optional<std::vector<std::string_view>>;
    Text id;
    std::string_view title;
    Text author;
    Text isbn;
    Text summary;
    Text publisher;
    std::optional<int32_t> publicationYear;
    Text coverUrl;
    Text largeCoverUrl;
    Text readingStatus;
    std::optional<int32_t> shelfPosition;
    std::optional<int32_t> userRating;
    Text subjects;
    Text createdAt;
    Text updatedAt;
    Text finishedReadingAt;
    Text startedReadingAt;
    bool owned = false;
    std::optional<double> price;
    TextList digitalFormats;
    bool isPrivate = false;
    std::optional<int32_t> pageCount;
    Text addedAt;
    Text hubCoverUploadFailedAt;
    std::optional<bool> isBorrowed;
    std::optional<bool> isLent;
    std::optional<bool> wanted;
    TextList wishedBy;
};

// Views of the record's own texts; valid while `b` is.
CoreBookView viewOf(const CoreBook& b);
// The same checks and field order as sse_decode_core_book; the texts stay in the reader's bytes.
CoreBookView sse_decode_core_book_view(WireReader& r);
// Steps over one such record, its texts unchecked: where the next record starts, for a reader
// that decodes a long list in parts. A truncated record raises WireRangeError.
void sse_skip_core_book(WireReader& r);

// The three fields every book built by the application must give.
CoreBook makeCoreBook(std::string title, bool owned, bool isPrivate);

void sse_encode_core_book(const CoreBook& v, WireWriter& w);
CoreBook sse_decode_core_book(WireReader& r);
std::vector<CoreBook> sse_decode_list_core_book(WireReader& r);
void sse_encode_list_core_book(const std::vector<CoreBook>& v, WireWriter& w);

// "CoreBook(id: …, title: …, …)" with every field in wire order.
std::string toString(const CoreBook& v);

// Wire order, and the names of the text form.
template <FieldsOf<CoreBook, CoreBookView> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("title", v.title);
    f("author", v.author);
    f("isbn", v.isbn);
    f("summary", v.summary);
    f("publisher", v.publisher);
    f("publicationYear", v.publicationYear);
    f("coverUrl", v.coverUrl);
    f("largeCoverUrl", v.largeCoverUrl);
    f("readingStatus", v.readingStatus);
    f("shelfPosition", v.shelfPosition);
    f("userRating", v.userRating);
    f("subjects", v.subjects);
    f("createdAt", v.createdAt);
    f("updatedAt", v.updatedAt);
    f("finishedReadingAt", v.finishedReadingAt);
    f("startedReadingAt", v.startedReadingAt);
    f("owned", v.owned);
    f("price", v.price);
    f("digitalFormats", v.digitalFormats);
    f("private", v.isPrivate);
    f("pageCount", v.pageCount);
    f("addedAt", v.addedAt);
    f("hubCoverUploadFailedAt", v.hubCoverUploadFailedAt);
    f("isBorrowed", v.isBorrowed);
    f("isLent", v.isLent);
    f("wanted", v.wanted);
    f("wishedBy", v.wishedBy);
}

}  // namespace corewire
