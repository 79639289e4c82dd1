/*
 * Declares the collection records together with the code that describes them to the wire. Each
 * struct has a wireFields template that hands its members one by one to a callback, and the
 * generated encode and decode functions both rely on that list, so the two directions agree on the
 * order without a second description. The list functions carry whole vectors of the same records.
 */
#pragma once

// Collections, their books and the counts of a deletion preview: plain records, no text form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

// Forward declarations are enough because the functions below take both by reference.
class WireReader;
class WireWriter;

struct CoreCollection {
    std::string id;
    std::string name;
    // Absent and empty differ: nullopt does not compare equal to an empty string.
    std::optional<std::string> description;
    std::string source;
    // The initialisers matter: without them a collection declared without braces would hold
    // indeterminate counts.
    int64_t totalBooks = 0;
    int64_t ownedBooks = 0;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const CoreCollection&) const = default;
};

struct CoreCollectionBook {
    std::string bookId;
    std::string title;
    std::optional<std::string> isbn;
    std::optional<std::string> author;
    std::optional<std::string> coverUrl;
    std::optional<std::string> publisher;
    std::optional<int32_t> publicationYear;
    std::string addedAt;
    bool owned = false;
    // Three states are possible: no list, a list without items, and a list with items. Equality
    // tells the first two apart.
    std::optional<std::vector<std::string>> extraTexts;
    std::optional<std::string> readingStatus;
    std::optional<int32_t> volumeNumber;

    bool operator==(const CoreCollectionBook&) const = default;
};

// Nothing in the record ties toDelete and toKeep to totalBooks; their agreement rests on whoever
// fills them.
struct CoreCollectionDeletionPreview {
    int64_t totalBooks = 0;
    int64_t toDelete = 0;
    int64_t toKeep = 0;

    bool operator==(const CoreCollectionDeletionPreview&) const = default;
};

void sse_encode_core_collection(const CoreCollection& v, WireWriter& w);
CoreCollection sse_decode_core_collection(WireReader& r);
void sse_encode_list_core_collection(const std::vector<CoreCollection>& v, WireWriter& w);
std::vector<CoreCollection> sse_decode_list_core_collection(WireReader& r);

void sse_encode_core_collection_book(const CoreCollectionBook& v, WireWriter& w);
CoreCollectionBook sse_decode_core_collection_book(WireReader& r);
void sse_encode_list_core_collection_book(const std::vector<CoreCollectionBook>& v, WireWriter& w);
std::vector<CoreCollectionBook> sse_decode_list_core_collection_book(WireReader& r);

void sse_encode_core_collection_deletion_preview(const CoreCollectionDeletionPreview& v, WireWriter& w);
CoreCollectionDeletionPreview sse_decode_core_collection_deletion_preview(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreCollection> R, class F>
void wireFields(R& v, F&& f) {
    // Moving a call changes the byte layout in both directions, so the other end of the wire has
    // to change with it.
    f("id", v.id);
    f("name", v.name);
    f("description", v.description);
    f("source", v.source);
    f("totalBooks", v.totalBooks);
    f("ownedBooks", v.ownedBooks);
    f("createdAt", v.createdAt);
    f("updatedAt", v.updatedAt);
}

template <FieldsOf<CoreCollectionBook> R, class F>
void wireFields(R& v, F&& f) {
    // R is deduced, so the same list serves a const record being written and a mutable one being
    // filled.
    f("bookId", v.bookId);
    f("title", v.title);
    f("isbn", v.isbn);
    f("author", v.author);
    f("coverUrl", v.coverUrl);
    f("publisher", v.publisher);
    f("publicationYear", v.publicationYear);
    f("addedAt", v.addedAt);
    f("owned", v.owned);
    f("extraTexts", v.extraTexts);
    f("readingStatus", v.readingStatus);
    f("volumeNumber", v.volumeNumber);
}

template <FieldsOf<CoreCollectionDeletionPreview> R, class F>
void wireFields(R& v, F&& f) {
    f("totalBooks", v.totalBooks);
    f("toDelete", v.toDelete);
    f("toKeep", v.toKeep);
}

}  // namespace corewire
