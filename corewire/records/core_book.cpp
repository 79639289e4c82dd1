#include "core_book.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

CoreBook makeCoreBook(std::string title, bool owned, bool isPrivate) {
    CoreBook b;
    b.title = std::move(title);
    b.owned = owned;
    b.isPrivate = isPrivate;
    return b;
}

void sse_encode_core_book(const CoreBook& v, WireWriter& w) {
    writeOptString(w, v.id);
    w.writeString(v.title);
    writeOptString(w, v.author);
    writeOptString(w, v.isbn);
    writeOptString(w, v.summary);
    writeOptString(w, v.publisher);
    writeOptI32(w, v.publicationYear);
    writeOptString(w, v.coverUrl);
    writeOptString(w, v.largeCoverUrl);
    writeOptString(w, v.readingStatus);
    writeOptI32(w, v.shelfPosition);
    writeOptI32(w, v.userRating);
    writeOptString(w, v.subjects);
    writeOptString(w, v.createdAt);
    writeOptString(w, v.updatedAt);
    writeOptString(w, v.finishedReadingAt);
    writeOptString(w, v.startedReadingAt);
    w.writeBool(v.owned);
    writeOptF64(w, v.price);
    writeOptStringList(w, v.digitalFormats);
    w.writeBool(v.isPrivate);
    writeOptI32(w, v.pageCount);
    writeOptString(w, v.addedAt);
    writeOptString(w, v.hubCoverUploadFailedAt);
    writeOptBool(w, v.isBorrowed);
    writeOptBool(w, v.isLent);
    writeOptBool(w, v.wanted);
    writeOptStringList(w, v.wishedBy);
}

CoreBook sse_decode_core_book(WireReader& r) {
    CoreBook b;
    b.id = readOptString(r);
    b.title = r.readString();
    b.author = readOptString(r);
    b.isbn = readOptString(r);
    b.summary = readOptString(r);
    b.publisher = readOptString(r);
    b.publicationYear = readOptI32(r);
    b.coverUrl = readOptString(r);
    b.largeCoverUrl = readOptString(r);
    b.readingStatus = readOptString(r);
    b.shelfPosition = readOptI32(r);
    b.userRating = readOptI32(r);
    b.subjects = readOptString(r);
    b.createdAt = readOptString(r);
    b.updatedAt = readOptString(r);
    b.finishedReadingAt = readOptString(r);
    b.startedReadingAt = readOptString(r);
    b.owned = r.readBool();
    b.price = readOptF64(r);
    b.digitalFormats = readOptStringList(r);
    b.isPrivate = r.readBool();
    b.pageCount = readOptI32(r);
    b.addedAt = readOptString(r);
    b.hubCoverUploadFailedAt = readOptString(r);
    b.isBorrowed = readOptBool(r);
    b.isLent = readOptBool(r);
    b.wanted = readOptBool(r);
    b.wishedBy = readOptStringList(r);
    return b;
}

namespace {

CoreBookView::Text readOptView(WireReader& r) {
    if (!r.readPresence()) return std::nullopt;
    return r.readStringView();
}

CoreBookView::TextList readOptViewList(WireReader& r) {
    if (!r.readPresence()) return std::nullopt;
    const int32_t n = r.readCount();
    std::vector<std::string_view> out;
    if (static_cast<size_t>(n) <= r.remaining()) out.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) out.push_back(r.readStringView());
    return out;
}

CoreBookView::Text optView(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

CoreBookView::TextList optViewList(const std::optional<std::vector<std::string>>& list) {
    if (!list) return std::nullopt;
    return std::vector<std::string_view>(list->begin(), list->end());
}

}  // namespace

CoreBookView viewOf(const CoreBook& b) {
    CoreBookView v;
    v.id = optView(b.id);
    v.title = b.title;
    v.author = optView(b.author);
    v.isbn = optView(b.isbn);
    v.summary = optView(b.summary);
    v.publisher = optView(b.publisher);
    v.publicationYear = b.publicationYear;
    v.coverUrl = optView(b.coverUrl);
    v.largeCoverUrl = optView(b.largeCoverUrl);
    v.readingStatus = optView(b.readingStatus);
    v.shelfPosition = b.shelfPosition;
    v.userRating = b.userRating;
    v.subjects = optView(b.subjects);
    v.createdAt = optView(b.createdAt);
    v.updatedAt = optView(b.updatedAt);
    v.finishedReadingAt = optView(b.finishedReadingAt);
    v.startedReadingAt = optView(b.startedReadingAt);
    v.owned = b.owned;
    v.price = b.price;
    v.digitalFormats = optViewList(b.digitalFormats);
    v.isPrivate = b.isPrivate;
    v.pageCount = b.pageCount;
    v.addedAt = optView(b.addedAt);
    v.hubCoverUploadFailedAt = optView(b.hubCoverUploadFailedAt);
    v.isBorrowed = b.isBorrowed;
    v.isLent = b.isLent;
    v.wanted = b.wanted;
    v.wishedBy = optViewList(b.wishedBy);
    return v;
}

CoreBookView sse_decode_core_book_view(WireReader& r) {
    CoreBookView b;
    b.id = readOptView(r);
    b.title = r.readStringView();
    b.author = readOptView(r);
    b.isbn = readOptView(r);
    b.summary = readOptView(r);
    b.publisher = readOptView(r);
    b.publicationYear = readOptI32(r);
    b.coverUrl = readOptView(r);
    b.largeCoverUrl = readOptView(r);
    b.readingStatus = readOptView(r);
    b.shelfPosition = readOptI32(r);
    b.userRating = readOptI32(r);
    b.subjects = readOptView(r);
    b.createdAt = readOptView(r);
    b.updatedAt = readOptView(r);
    b.finishedReadingAt = readOptView(r);
    b.startedReadingAt = readOptView(r);
    b.owned = r.readBool();
    b.price = readOptF64(r);
    b.digitalFormats = readOptViewList(r);
    b.isPrivate = r.readBool();
    b.pageCount = readOptI32(r);
    b.addedAt = readOptView(r);
    b.hubCoverUploadFailedAt = readOptView(r);
    b.isBorrowed = readOptBool(r);
    b.isLent = readOptBool(r);
    b.wanted = readOptBool(r);
    b.wishedBy = readOptViewList(r);
    return b;
}

namespace {

void skipOptString(WireReader& r) {
    if (r.readPresence()) r.skipString();
}
void skipOpt(WireReader& r, size_t bytes) {
    if (r.readPresence()) r.skipBytes(bytes);
}
void skipOptStringList(WireReader& r) {
    if (!r.readPresence()) return;
    const int32_t n = r.readCount();
    for (int32_t i = 0; i < n; ++i) r.skipString();
}

}  // namespace

// sse_decode_core_book_view's field order.
void sse_skip_core_book(WireReader& r) {
    skipOptString(r);  // id
    r.skipString();    // title
    for (int i = 0; i < 4; ++i) skipOptString(r);  // author, isbn, summary, publisher
    skipOpt(r, 4);                                 // publicationYear
    for (int i = 0; i < 3; ++i) skipOptString(r);  // coverUrl, largeCoverUrl, readingStatus
    skipOpt(r, 4);                                 // shelfPosition
    skipOpt(r, 4);                                 // userRating
    for (int i = 0; i < 5; ++i) skipOptString(r);  // subjects, createdAt, updatedAt, finished, started
    r.readBool();                                  // owned
    skipOpt(r, 8);                                 // price
    skipOptStringList(r);                          // digitalFormats
    r.readBool();                                  // private
    skipOpt(r, 4);                                 // pageCount
    skipOptString(r);                              // addedAt
    skipOptString(r);                              // hubCoverUploadFailedAt
    for (int i = 0; i < 3; ++i) skipOpt(r, 1);     // isBorrowed, isLent, wanted
    skipOptStringList(r);                          // wishedBy
}

std::vector<CoreBook> sse_decode_list_core_book(WireReader& r) {
    return readList(r, [](WireReader& rr) { return sse_decode_core_book(rr); });
}

void sse_encode_list_core_book(const std::vector<CoreBook>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreBook& b) { sse_encode_core_book(b, ww); });
}

std::string toString(const CoreBook& v) {
    return RecordText("CoreBook")
        .field("id", v.id)
        .field("title", v.title)
        .field("author", v.author)
        .field("isbn", v.isbn)
        .field("summary", v.summary)
        .field("publisher", v.publisher)
        .field("publicationYear", v.publicationYear)
        .field("coverUrl", v.coverUrl)
        .field("largeCoverUrl", v.largeCoverUrl)
        .field("readingStatus", v.readingStatus)
        .field("shelfPosition", v.shelfPosition)
        .field("userRating", v.userRating)
        .field("subjects", v.subjects)
        .field("createdAt", v.createdAt)
        .field("updatedAt", v.updatedAt)
        .field("finishedReadingAt", v.finishedReadingAt)
        .field("startedReadingAt", v.startedReadingAt)
        .field("owned", v.owned)
        .field("price", v.price)
        .field("digitalFormats", v.digitalFormats)
        .field("private", v.isPrivate)
        .field("pageCount", v.pageCount)
        .field("addedAt", v.addedAt)
        .field("hubCoverUploadFailedAt", v.hubCoverUploadFailedAt)
        .field("isBorrowed", v.isBorrowed)
        .field("isLent", v.isLent)
        .field("wanted", v.wanted)
        .field("wishedBy", v.wishedBy)
        .str();
}

}  // namespace corewire
