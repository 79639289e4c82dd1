/*
 * Builds, encodes, decodes, prints and borrows book records. The codec lines produce the owning
 * forms, whose texts live in the record's own strings, while the view functions follow the same
 * field order but only point into bytes that belong to a reader or to a CoreBook.
 */
#include "core_book.h"

#include "../record_codec.h"

namespace corewire {

// Members not set here keep their defaults, so id and the other optionals stay empty. title comes
// by value and is moved on, so a temporary passed in is not copied.
CoreBook makeCoreBook(std::string title, bool owned, bool isPrivate) {
    CoreBook b;
    b.title = std::move(title);
    b.owned = owned;
    b.isPrivate = isPrivate;
    return b;
}

COREWIRE_CODEC(core_book, CoreBook)
COREWIRE_CODEC(list_core_book, std::vector<CoreBook>)
std::string toString(const CoreBook& v) { return codec::text("CoreBook", v); }

CoreBookView sse_decode_core_book_view(WireReader& r) { return codec::decode<CoreBookView>(r); }
void sse_skip_core_book(WireReader& r) { codec::skip<CoreBook>(r); }

namespace {

// Takes a reference because the returned view points at the argument's own characters; a by-value
// parameter would leave it dangling.
CoreBookView::Text optView(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

// Allocates a vector of views but copies no text. An empty list stays present with no items,
// distinct from an absent one.
CoreBookView::TextList optViewList(const std::optional<std::vector<std::string>>& list) {
    if (!list) return std::nullopt;
    return std::vector<std::string_view>(list->begin(), list->end());
}

}  // namespace

// Copies member by member, not through wireFields: a field added to both structs but forgotten
// here would keep its default in the view.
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

}  // namespace corewire
