// Core records: CoreBook's field order, value semantics and text form; the event records.

#include <gtest/gtest.h>

#include <ostream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "corewire/records/core_book.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_relay_config.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "hex.h"

using namespace corewire;

namespace {

// Every field set, each to a value no other field of its type has, so a swapped pair of
// fields cannot go unnoticed.
CoreBook fullBook() {
    // The factory takes the title, then owned, then private, and leaves the other fields absent,
    // so each remaining field has to be assigned below. A field added to CoreBook needs a value
    // here too, or the tests built on this book will only see it as absent.
    CoreBook b = makeCoreBook("Dune", true, false);
    b.id = "5f0c6a3e-0000-4000-8000-00000000d00e";
    b.author = "Frank Herbert";
    b.isbn = "9780441013593";
    b.summary = "Desert planet.";
    b.publisher = "Ace";
    b.publicationYear = 1965;
    b.coverUrl = "covers/dune.jpg";
    b.largeCoverUrl = "covers/dune-large.jpg";
    b.readingStatus = "reading";
    b.shelfPosition = 3;
    b.userRating = 5;
    b.subjects = R"(["Sci-Fi","Classics"])";
    b.createdAt = "2024-01-02T03:04:05Z";
    b.updatedAt = "2024-02-03T04:05:06Z";
    b.finishedReadingAt = "2024-03-01T00:00:00Z";
    b.startedReadingAt = "2024-02-01T00:00:00Z";
    b.price = 9.5;
    b.digitalFormats = std::vector<std::string>{"epub", "pdf"};
    b.pageCount = 412;
    b.addedAt = "2024-01-02T03:04:05.123Z";
    b.hubCoverUploadFailedAt = "2024-04-04T04:04:04Z";
    b.isBorrowed = true;
    b.isLent = false;
    b.wanted = true;
    b.wishedBy = std::vector<std::string>{"Ann", "Bo"};
    return b;
}

std::vector<uint8_t> encode(const CoreBook& b) {
    // Returning the vector by value lets the bytes outlive the local writer.
    WireWriter w;
    sse_encode_core_book(b, w);
    return w.bytes();
}

TEST(CoreBookLayout, FieldsTravelInTableOrder) {
    CoreBook book = fullBook();
    // Three distinct states, so no two of the optional flags can trade places unnoticed.
    book.wanted = std::nullopt;

    // The expected bytes are built from primitive writes, so this test fixes the order of the
    // fields and which of them carry a presence flag. The raw form of the primitives is pinned by
    // the hex literals in other tests.
    WireWriter want;
    // An optional field is a bool followed by its value if that bool is true. An absent field is
    // the false flag alone, with no placeholder after it.
    const auto some = [&] { want.writeBool(true); };
    const auto none = [&] { want.writeBool(false); };
    const auto str = [&](const char* s) { want.writeString(s); };
    some(); str("5f0c6a3e-0000-4000-8000-00000000d00e");    // 1 id
    str("Dune");                                            // 2 title
    some(); str("Frank Herbert");                           // 3 author
    some(); str("9780441013593");                           // 4 isbn
    some(); str("Desert planet.");                          // 5 summary
    some(); str("Ace");                                     // 6 publisher
    some(); want.writeI32(1965);                            // 7 publicationYear
    some(); str("covers/dune.jpg");                         // 8 coverUrl
    some(); str("covers/dune-large.jpg");                   // 9 largeCoverUrl
    some(); str("reading");                                 // 10 readingStatus
    some(); want.writeI32(3);                               // 11 shelfPosition
    some(); want.writeI32(5);                               // 12 userRating
    some(); str(R"(["Sci-Fi","Classics"])");                // 13 subjects
    some(); str("2024-01-02T03:04:05Z");                    // 14 createdAt
    some(); str("2024-02-03T04:05:06Z");                    // 15 updatedAt
    some(); str("2024-03-01T00:00:00Z");                    // 16 finishedReadingAt
    some(); str("2024-02-01T00:00:00Z");                    // 17 startedReadingAt
    // owned, like title and private, is required, so its value is written with no presence flag in
    // front.
    want.writeBool(true);                                   // 18 owned
    some(); want.writeF64(9.5);                             // 19 price
    // An optional list is the flag, then the element count, then the elements; the elements carry
    // no flags of their own.
    some(); want.writeCount(2); str("epub"); str("pdf");    // 20 digitalFormats
    want.writeBool(false);                                  // 21 private
    some(); want.writeI32(412);                             // 22 pageCount
    some(); str("2024-01-02T03:04:05.123Z");                // 23 addedAt
    some(); str("2024-04-04T04:04:04Z");                    // 24 hubCoverUploadFailedAt
    // With wanted reset above, the three flags encode differently: isBorrowed as present and true,
    // isLent as present and false, wanted as a lone absent flag. Swapping any two would change the
    // bytes.
    some(); want.writeBool(true);                           // 25 isBorrowed
    some(); want.writeBool(false);                          // 26 isLent
    none();                                                 // 27 wanted
    some(); want.writeCount(2); str("Ann"); str("Bo");      // 28 wishedBy

    EXPECT_EQ(test_hex::text(encode(book)), test_hex::text(want.bytes()));
}

TEST(CoreBookLayout, RecordWithOnlyTheRequiredFields) {
    // Literal bytes for the smallest kind of record. The title is a four-byte little-endian length
    // of 1 and then 54, the letter T. Fifteen absent flags cover fields 3 to 17 and seven cover
    // fields 22 to 28, giving 32 bytes in all. The bars only group the digits for the reader, and
    // norm brings the literal to the form that text produces.
    const char* want =
        "00 | 01 00 00 00 54 |"                           // id absent, title "T"
        " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 |"  // author .. startedReadingAt
        " 01 | 00 00 | 00 |"                               // owned, price, digitalFormats, private
        " 00 00 00 00 00 00 00";                           // pageCount .. wishedBy
    EXPECT_EQ(test_hex::text(encode(makeCoreBook("T", true, false))), test_hex::norm(want));
}

struct BookCase {
    // Also becomes the suffix of the test name, so it must be unique in the table and use only
    // characters that GoogleTest accepts there, with no spaces or dashes.
    const char* name;
    // A factory rather than a stored book, so each test builds its own record when it runs.
    std::function<CoreBook()> make;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as BookCase. Without it, a failing case would be printed as raw object bytes.
void PrintTo(const BookCase& c, std::ostream* os) { *os << c.name; }

// Feeds both the parameterised tests and the list test further down, so a case added here is
// covered by each of them.
const BookCase kBooks[] = {
    {"EveryFieldSetEmptyDigitalFormats",
     [] {
         CoreBook b = fullBook();
         // Present but empty: a true flag and a count of zero, where an absent list is only a
         // false flag.
         b.digitalFormats = std::vector<std::string>{};
         return b;
     }},
    {"EveryFieldSetEmptyWishedBy",
     [] {
         CoreBook b = fullBook();
         b.wishedBy = std::vector<std::string>{};
         // A present false takes two bools on the wire, while an absent value takes one, so the
         // decoder must not fold the two together.
         b.wanted = false;
         return b;
     }},
    {"OnlyRequiredFields", [] { return makeCoreBook("T", true, false); }},
    {"PrivateNotOwnedWithExtremes",
     [] {
         CoreBook b = makeCoreBook("", false, true);
         // The two ends of the 32-bit range show that neither sign nor high bits are lost.
         b.publicationYear = std::numeric_limits<int32_t>::min();
         b.userRating = std::numeric_limits<int32_t>::max();
         // Far outside the range of a float, so a price narrowed on the way would not come back
         // equal.
         b.price = -1e300;
         b.author = "";
         // One empty string is a list of count 1, which must stay distinct from a list of count 0.
         b.digitalFormats = std::vector<std::string>{""};
         return b;
     }},
    {"NonAsciiText",
     [] {
         // Characters outside ASCII take several bytes in UTF-8, so a length counted in characters
         // would be wrong: "Zoë" below is three characters but four bytes.
         CoreBook b = makeCoreBook("Les Misérables 📚", true, true);
         b.author = "Виктор Гюго";
         b.wishedBy = std::vector<std::string>{"Zoë", "李"};
         return b;
     }},
};

class CoreBookRoundTrip : public testing::TestWithParam<BookCase> {};

TEST_P(CoreBookRoundTrip, DecodesToAnEqualRecordAndTheSameBytes) {
    const CoreBook book = GetParam().make();
    const auto bytes = encode(book);
    WireReader r(bytes);
    const CoreBook back = sse_decode_core_book(r);
    EXPECT_EQ(back, book) << toString(back);
    // The decoder must consume the whole record; stopping short or running over would misplace
    // whatever follows it in a list.
    EXPECT_EQ(r.position(), bytes.size());
    // An empty list stays present, an absent one stays absent.
    EXPECT_EQ(back.digitalFormats.has_value(), book.digitalFormats.has_value());
    EXPECT_EQ(back.wishedBy.has_value(), book.wishedBy.has_value());
    // Encoding again catches a difference that operator== might overlook.
    EXPECT_EQ(encode(back), bytes);
}

// Stepping over a record ends where decoding it does; any shorter record is truncated.
TEST_P(CoreBookRoundTrip, SkippingEndsWhereDecodingEnds) {
    const auto bytes = encode(GetParam().make());
    WireReader whole(bytes);
    sse_skip_core_book(whole);
    EXPECT_EQ(whole.position(), bytes.size());
    // Tries each proper prefix, from no bytes up to one byte short. For the 32-byte record the
    // last cut is 31, which loses only the wishedBy flag, so skipping has to check even the final
    // field.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        WireReader part(bytes.data(), cut);
        EXPECT_THROW(sse_skip_core_book(part), corewire::WireRangeError) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, CoreBookRoundTrip, testing::ValuesIn(kBooks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoreBookList, RoundTripsInOrderAndIgnoresTrailingBytes) {
    std::vector<CoreBook> books;
    for (const auto& c : kBooks) books.push_back(c.make());
    WireWriter w;
    sse_encode_list_core_book(books, w);
    // An extra byte after the list shows that the decoder stops by the count and not at the end of
    // the buffer; exactly this one byte must remain.
    w.writeU8(0xAB);
    const auto bytes = w.bytes();
    WireReader r(bytes);
    EXPECT_EQ(sse_decode_list_core_book(r), books);
    EXPECT_EQ(r.remaining(), 1u);
}

TEST(CoreBookDecoding, EveryTruncationIsARangeError) {
    // With each optional field present, the cuts fall inside strings, numbers, lists and flags
    // alike.
    const auto bytes = encode(fullBook());
    for (size_t len = 0; len < bytes.size(); ++len) {
        WireReader r(bytes.data(), len);
        EXPECT_THROW(sse_decode_core_book(r), WireRangeError) << "cut at " << len;
    }
}

TEST(CoreBookDecoding, MalformedTitleIsAFormatError) {
    WireWriter w;
    // Hand-builds the start of a record: an absent id, then a title of two bytes. C0 80 is an
    // overlong form of U+0000, which UTF-8 forbids. Both bytes are there, so the length check
    // passes, and since nothing follows the title, the text must be rejected before the next field
    // is read, or a range error would come first.
    w.writeBool(false);
    w.writeCount(2);
    w.writeU8(0xC0);
    w.writeU8(0x80);
    const auto bytes = w.bytes();
    WireReader r(bytes);
    EXPECT_THROW(sse_decode_core_book(r), WireFormatError);
}

TEST(CoreBookValue, EqualityComparesListsByElements) {
    const CoreBook a = fullBook();
    CoreBook b = fullBook();  // its lists are other objects with the same elements
    // Guards the premise of the test: with separate buffers, equality can only come from comparing
    // elements.
    ASSERT_NE(a.wishedBy->data(), b.wishedBy->data());
    EXPECT_EQ(a, b);

    // Same length and same first element, so only the second one tells the lists apart.
    b.wishedBy = std::vector<std::string>{"Ann", "Bob"};
    EXPECT_NE(a, b);

    CoreBook emptyList = makeCoreBook("T", true, false);
    emptyList.digitalFormats = std::vector<std::string>{};
    EXPECT_NE(emptyList, makeCoreBook("T", true, false));
}

TEST(CoreBookValue, TextFormNamesEveryFieldInWireOrder) {
    EXPECT_EQ(toString(makeCoreBook("T", true, false)),
              "CoreBook(id: null, title: T, author: null, isbn: null, summary: null, "
              "publisher: null, publicationYear: null, coverUrl: null, largeCoverUrl: null, "
              "readingStatus: null, shelfPosition: null, userRating: null, subjects: null, "
              "createdAt: null, updatedAt: null, finishedReadingAt: null, startedReadingAt: null, "
              "owned: true, price: null, digitalFormats: null, private: false, pageCount: null, "
              "addedAt: null, hubCoverUploadFailedAt: null, isBorrowed: null, isLent: null, "
              "wanted: null, wishedBy: null)");

    const std::string full = toString(fullBook());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(full.rfind("CoreBook(id: ", 0), 0u);
    for (const char* part : {"id: 5f0c6a3e-0000-4000-8000-00000000d00e", "publicationYear: 1965",
                             "price: 9.5", "digitalFormats: [epub, pdf]", "isLent: false",
                             "wishedBy: [Ann, Bo])"}) {
        EXPECT_NE(full.find(part), std::string::npos) << part << " in " << full;
    }
}

// An event record: its exact bytes, its round trip and its text form.
struct EventCase {
    const char* name;
    const char* hex;
    std::function<std::vector<uint8_t>()> encode;
    // Takes the reader by reference so that the test can check afterwards how far decoding went.
    std::function<bool(WireReader&)> decodesEqual;
    std::function<std::string()> text;
    const char* wantText;
};
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
EventCase eventCase(const char* name, T value, const char* hex, void (*enc)(const T&, WireWriter&),
                    T (*dec)(WireReader&), const char* wantText) {
    // The lambdas hide T, which lets records of different types share one table. They capture by
    // copy because value, enc and dec are parameters that are gone once this function returns;
    // capturing by reference would leave them dangling.
    return {name,
            hex,
            [=] {
                WireWriter w;
                enc(value, w);
                return w.bytes();
            },
            [=](WireReader& r) { return dec(r) == value; },
            [=] { return toString(value); },
            wantText};
}

// These fields are not optional, so no presence flags appear. Strings and lists start with a
// four-byte little-endian count, as in 04 00 00 00 before the four letters of mb-1, and a peerId
// of -1 is FF FF FF FF in two's complement.
const EventCase kEvents[] = {
    eventCase("Nudge", CoreNudgeEvent{"mb-1", "relay"},
              "04 00 00 00 6D 62 2D 31 | 05 00 00 00 72 65 6C 61 79", sse_encode_core_nudge_event,
              sse_decode_core_nudge_event, "CoreNudgeEvent(mailboxId: mb-1, source: relay)"),
    eventCase("CatalogChanged", CoreCatalogChangedEvent{"u", -1, true}, "01 00 00 00 75 | FF FF FF FF | 01",
              sse_encode_core_catalog_changed_event, sse_decode_core_catalog_changed_event,
              "CoreCatalogChangedEvent(peerLibraryUuid: u, peerId: -1, deltaApplied: true)"),
    eventCase("ProfileChanged", CoreProfileChangedEvent{3, {"avatar", "name"}},
              "03 00 00 00 | 02 00 00 00 06 00 00 00 61 76 61 74 61 72 04 00 00 00 6E 61 6D 65",
              sse_encode_core_profile_changed_event, sse_decode_core_profile_changed_event,
              "CoreProfileChangedEvent(peerId: 3, changed: [avatar, name])"),
    eventCase("LeaderboardChanged", CoreLeaderboardChangedEvent{7}, "07 00 00 00",
              sse_encode_core_leaderboard_changed_event, sse_decode_core_leaderboard_changed_event,
              "CoreLeaderboardChangedEvent(peerId: 7)"),
};

class EventRecord : public testing::TestWithParam<EventCase> {};

TEST_P(EventRecord, BytesRoundTripAndText) {
    const auto& c = GetParam();
    const auto bytes = c.encode();
    EXPECT_EQ(test_hex::text(bytes), test_hex::norm(c.hex));
    WireReader r(bytes);
    // Must run before the position check, since this call is what moves the reader.
    EXPECT_TRUE(c.decodesEqual(r));
    EXPECT_EQ(r.position(), bytes.size());
    EXPECT_EQ(c.text(), c.wantText);
}

INSTANTIATE_TEST_SUITE_P(Records, EventRecord, testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoreRelayConfigRecord, ThreeStringsInOrder) {
    // The three fields are all strings, so a swap would still compile; their different lengths of
    // 17, 2 and 3 show up as the prefixes 11, 02 and 03 in hex.
    const CoreRelayConfig config{"https://r.example", "mb", "tok"};
    WireWriter w;
    sse_encode_core_relay_config(config, w);
    const auto bytes = w.bytes();
    EXPECT_EQ(test_hex::text(bytes),
              test_hex::norm("11 00 00 00 68 74 74 70 73 3A 2F 2F 72 2E 65 78 61 6D 70 6C 65 |"
                             " 02 00 00 00 6D 62 | 03 00 00 00 74 6F 6B"));
    WireReader r(bytes);
    EXPECT_EQ(sse_decode_core_relay_config(r), config);
}

}  // namespace
