// The shelf, note and collection records: wire order (every field a distinct value, so a swapped
// pair cannot pass), the byte form of absent values and CoreTag's text form.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corewire/records/core_collection.h"
#include "corewire/records/core_tag.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace corewire;

// Sends records through their encoder and decoder and compares the result with the original, then
// pins the exact bytes and text of a tag. Encoder and decoder are passed as function pointers, so
// one helper serves every record type. It also expects the reader to be empty at the end, since a
// decoder that stops early could still return an equal record.
template <typename T>
T roundTrip(const T& v, void (*encode)(const T&, WireWriter&), T (*decode)(WireReader&)) {
    WireWriter w;
    encode(v, w);
    const std::vector<uint8_t> bytes = w.bytes();
    WireReader r(bytes);
    T back = decode(r);
    EXPECT_EQ(r.remaining(), 0u);
    return back;
}

TEST(ShelfRecords, RoundTripInWireOrder) {
    const CoreTag tag{"id-1", "Poetry", "parent-2", 3, 4};
    EXPECT_EQ(roundTrip(tag, sse_encode_core_tag, sse_decode_core_tag), tag);
    const CoreBookNote note{7, "book-1", "text", 12, "2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z"};
    EXPECT_EQ(roundTrip(note, sse_encode_core_book_note, sse_decode_core_book_note), note);
    const CoreCollection collection{"c", "Saga", "desc", "series", 5, 2, "t1", "t2"};
    EXPECT_EQ(roundTrip(collection, sse_encode_core_collection, sse_decode_core_collection), collection);
    // The optional fields are filled here, so the round trip covers their present form; the next
    // test covers an absent one.
    const CoreCollectionBook book{"b", "Title", "isbn", "author", "cover", "pub", 1999, "added", true,
                                  std::vector<std::string>{"x"}, "read", 4};
    EXPECT_EQ(roundTrip(book, sse_encode_core_collection_book, sse_decode_core_collection_book), book);
    const CoreCollectionDeletionPreview preview{3, 2, 1};
    EXPECT_EQ(roundTrip(preview, sse_encode_core_collection_deletion_preview,
                        sse_decode_core_collection_deletion_preview),
              preview);
}

TEST(ShelfRecords, AbsentParentIsOneZeroByteAndTextFormListsEveryField) {
    WireWriter w;
    sse_encode_core_tag({"", "A", std::nullopt, 1, 2}, w);
    // In order: the empty id as a four-byte length of 0, the name as length 1 and 'A', one zero
    // byte for the missing parent, then 1 and 2 as eight-byte little-endian integers, 26 bytes in
    // all.
    const std::vector<uint8_t> expected{0, 0, 0, 0, 1, 0, 0, 0, 'A', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                        2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(w.bytes(), expected);

    struct Case {
        CoreTag tag;
        const char* text;
    };
    // An absent parent is printed as null, and a legacy id appears unchanged, colon included.
    const Case cases[] = {
        {{"u", "Poetry", "p", 3, 4}, "CoreTag(id: u, name: Poetry, parentId: p, count: 3, totalCount: 4)"},
        {{"legacy:X", "X", std::nullopt, 0, 1}, "CoreTag(id: legacy:X, name: X, parentId: null, count: 0, totalCount: 1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(toString(c.tag), c.text);
}

}  // namespace
