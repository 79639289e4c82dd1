// The wire codec: byte layout of every wire type, strict decoding and the request buffer.

#include <gtest/gtest.h>

#include <ostream>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "corewire/ordered_map.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "hex.h"

using corewire::OrderedMap;
using corewire::WireFormatError;
using corewire::WireRangeError;
using corewire::WireReader;
using corewire::WireWriter;

namespace {

// One wire value: its bytes, how the writer produces them and what the reader must make of
// them.
struct LayoutCase {
    // Becomes the last part of the test's name through the generators below, so it must be unique
    // within its table and use only letters, digits and underscores.
    const char* name;
    // Parsed by test_hex::bytes when decoding and normalized by test_hex::norm when comparing
    // encoder output. The bars in some layouts only group bytes for the reader's eye.
    const char* hex;
    // Left null in kDecodeOnlyCases. The encoding test calls it without checking, and an empty
    // std::function throws when called.
    std::function<void(WireWriter&)> encode;
    // Makes its own expectations and must read the value to its last byte, because decodesExactly
    // checks the reader's position afterwards.
    std::function<void(WireReader&)> decode;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. It keeps failure messages to the case name.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Every entry runs in both directions. Lengths and counts are four bytes, least significant first,
// so "abc" is 03 00 00 00 followed by 61 62 63.
const LayoutCase kLayoutCases[] = {
    {"StringAbc", "03 00 00 00 61 62 63",
     [](WireWriter& w) { w.writeString("abc"); },
     [](WireReader& r) { EXPECT_EQ(r.readString(), "abc"); }},
    {"EmptyString", "00 00 00 00",
     [](WireWriter& w) { w.writeString(""); },
     [](WireReader& r) { EXPECT_EQ(r.readString(), ""); }},
    {"PresentThenAbsentOptionalString", "01 03 00 00 00 61 62 63 00",
     [](WireWriter& w) {
         // A presence byte precedes the value: 01, then length 3 and the three letters. The absent
         // one adds a lone 00, giving nine bytes in total.
         corewire::writeOptString(w, std::string("abc"));
         corewire::writeOptString(w, std::nullopt);
     },
     [](WireReader& r) {
         // The bytes carry no type tags, so the reads must come in the same order as the writes.
         EXPECT_EQ(corewire::readOptString(r), std::optional<std::string>("abc"));
         EXPECT_EQ(corewire::readOptString(r), std::nullopt);
     }},
    {"PresentEmptyStringAsOptional", "01 00 00 00 00",
     [](WireWriter& w) { corewire::writeOptString(w, std::string()); },
     [](WireReader& r) { EXPECT_EQ(corewire::readOptString(r), std::optional<std::string>("")); }},
    {"StringCountsUtf8BytesNotCharacters", "02 00 00 00 C3 A9",
     [](WireWriter& w) { w.writeString("é"); },
     [](WireReader& r) { EXPECT_EQ(r.readString(), "é"); }},
    {"U16_8000", "40 1F",
     [](WireWriter& w) { w.writeU16(8000); },
     [](WireReader& r) { EXPECT_EQ(r.readU16(), 8000); }},
    {"I32MinusOne", "FF FF FF FF",
     [](WireWriter& w) { w.writeI32(-1); },
     [](WireReader& r) { EXPECT_EQ(r.readI32(), -1); }},
    {"U32MaxIsNotSignExtended", "FF FF FF FF",
     [](WireWriter& w) { w.writeU32(4294967295u); },
     [](WireReader& r) { EXPECT_EQ(r.readU32(), 4294967295u); }},
    {"I32LittleEndian", "78 56 34 12",
     [](WireWriter& w) { w.writeI32(0x12345678); },
     [](WireReader& r) { EXPECT_EQ(r.readI32(), 0x12345678); }},
    {"I64MinusTwo", "FE FF FF FF FF FF FF FF",
     [](WireWriter& w) { w.writeI64(-2); },
     [](WireReader& r) { EXPECT_EQ(r.readI64(), -2); }},
    {"I64Min", "00 00 00 00 00 00 00 80",
     [](WireWriter& w) { w.writeI64(std::numeric_limits<int64_t>::min()); },
     [](WireReader& r) { EXPECT_EQ(r.readI64(), std::numeric_limits<int64_t>::min()); }},
    {"U64AllOnesIsTwoToThe64MinusOne", "FF FF FF FF FF FF FF FF",
     [](WireWriter& w) { w.writeU64(std::numeric_limits<uint64_t>::max()); },
     [](WireReader& r) { EXPECT_EQ(r.readU64(), 18446744073709551615ull); }},
    {"F64OneAndAHalf", "00 00 00 00 00 00 F8 3F",
     [](WireWriter& w) { w.writeF64(1.5); },
     [](WireReader& r) { EXPECT_EQ(r.readF64(), 1.5); }},
    {"F32OneAndAHalf", "00 00 C0 3F",
     [](WireWriter& w) { w.writeF32(1.5f); },
     [](WireReader& r) { EXPECT_EQ(r.readF32(), 1.5f); }},
    {"U8", "C8",
     [](WireWriter& w) { w.writeU8(200); },
     [](WireReader& r) { EXPECT_EQ(r.readU8(), 200); }},
    {"TrueThenFalse", "01 00",
     [](WireWriter& w) {
         // A bool takes one whole byte, with no packing of neighbouring flags.
         w.writeBool(true);
         w.writeBool(false);
     },
     [](WireReader& r) {
         EXPECT_TRUE(r.readBool());
         EXPECT_FALSE(r.readBool());
     }},
    {"ListOfStrings", "02 00 00 00 01 00 00 00 61 01 00 00 00 62",
     [](WireWriter& w) { corewire::writeStringList(w, {"a", "b"}); },
     [](WireReader& r) { EXPECT_EQ(corewire::readStringList(r), (std::vector<std::string>{"a", "b"})); }},
    {"AbsentListThenPresentEmptyList", "00 01 00 00 00 00",
     [](WireWriter& w) {
         // An absent list is a single 00, while a present empty one is 01 plus a four-byte zero
         // count. The six bytes keep the two states apart.
         corewire::writeOptStringList(w, std::nullopt);
         corewire::writeOptStringList(w, std::vector<std::string>{});
     },
     [](WireReader& r) {
         EXPECT_EQ(corewire::readOptStringList(r), std::nullopt);
         EXPECT_EQ(corewire::readOptStringList(r), std::optional(std::vector<std::string>{}));
     }},
    {"Bytes", "03 00 00 00 00 FF 07",
     [](WireWriter& w) { w.writeBytes({0x00, 0xFF, 0x07}); },
     [](WireReader& r) { EXPECT_EQ(r.readBytes(), (std::vector<uint8_t>{0x00, 0xFF, 0x07})); }},
    {"OptionalNumbersAndBool", "01 05 00 00 00 00 01 00 01 00 00 00 00 00 00 F8 3F",
     [](WireWriter& w) {
         // Splits into 01 05 00 00 00 for the 5, 00 for the absent number, 01 00 for the bool and
         // 01 plus eight bytes for 1.5: 5 + 1 + 2 + 9 = 17 bytes.
         corewire::writeOptI32(w, 5);
         corewire::writeOptI32(w, std::nullopt);
         corewire::writeOptBool(w, false);
         corewire::writeOptF64(w, 1.5);
     },
     [](WireReader& r) {
         EXPECT_EQ(corewire::readOptI32(r), std::optional<int32_t>(5));
         EXPECT_EQ(corewire::readOptI32(r), std::nullopt);
         // A present false must come back as a value; reading its 01 00 as absent would confuse
         // "no" with "not given".
         EXPECT_EQ(corewire::readOptBool(r), std::optional<bool>(false));
         EXPECT_EQ(corewire::readOptF64(r), std::optional<double>(1.5));
     }},
    {"PackedI64List", "02 00 00 00 01 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF",
     [](WireWriter& w) {
         // writeList puts out the count and the callback writes each item, with no separators or
         // per-item lengths: 4 + 2 * 8 = 20 bytes.
         corewire::writeList(w, std::vector<int64_t>{1, -1}, [](WireWriter& ww, int64_t v) { ww.writeI64(v); });
     },
     [](WireReader& r) {
         EXPECT_EQ(corewire::readList(r, [](WireReader& rr) { return rr.readI64(); }),
                   (std::vector<int64_t>{1, -1}));
     }},
    {"MapKeepsInsertionOrder", "02 00 00 00 | 01 00 00 00 78 01 | 01 00 00 00 79 00",
     [](WireWriter& w) {
         // On the wire each pair is the key as a string followed directly by its value, so this
         // map takes 4 + 2 * (4 + 1 + 1) = 16 bytes.
         OrderedMap<bool> m;
         m.set("x", true);
         m.set("y", false);
         corewire::writeMap(w, m, [](WireWriter& ww, bool v) { ww.writeBool(v); });
     },
     [](WireReader& r) {
         const auto m = corewire::readMap(r, [](WireReader& rr) { return rr.readBool(); });
         // Comparing entries as a vector of pairs makes their order part of the check, not just
         // their content.
         const std::vector<std::pair<std::string, bool>> want{{"x", true}, {"y", false}};
         EXPECT_EQ(m.entries(), want);
     }},
};

// Decode direction only.
const LayoutCase kDecodeOnlyCases[] = {
    {"AnyNonzeroBoolByteIsTrue", "02", nullptr, [](WireReader& r) { EXPECT_TRUE(r.readBool()); }},
    {"RepeatedMapKeyKeepsLaterValueAtFirstPosition",
     "03 00 00 00 | 01 00 00 00 78 01 | 01 00 00 00 79 01 | 01 00 00 00 78 00", nullptr,
     [](WireReader& r) {
         // The count is the number of pairs on the wire, not of distinct keys. Three pairs are
         // read: x=true, y=true, then x=false, which overwrites the first entry in place and
         // leaves two.
         const auto m = corewire::readMap(r, [](WireReader& rr) { return rr.readBool(); });
         const std::vector<std::pair<std::string, bool>> want{{"x", false}, {"y", true}};
         EXPECT_EQ(m.entries(), want);
     }},
    {"MapOfStrings", "01 00 00 00 | 01 00 00 00 6B | 02 00 00 00 76 31", nullptr,
     [](WireReader& r) {
         const auto m = corewire::readMap(r, [](WireReader& rr) { return rr.readString(); });
         // Must be an ASSERT, since the next line dereferences the pointer. It returns from this
         // lambda only, so decodesExactly still goes on to check the position.
         ASSERT_NE(m.find("k"), nullptr);
         EXPECT_EQ(*m.find("k"), "v1");
         EXPECT_EQ(m.size(), 1u);
     }},
    {"FourSignedOneBytesAreMinusOne", "FF FF FF FF", nullptr,
     [](WireReader& r) { EXPECT_EQ(r.readI32(), -1); }},
    {"FourOneBytesAsU32", "FF FF FF FF", nullptr,
     [](WireReader& r) { EXPECT_EQ(r.readU32(), 4294967295u); }},
};

// Shared by both decoding suites. The expectations inside the case check the value; the position
// check catches a decoder that gets the value right but stops early, such as one that leaves a
// trailing byte unread.
void decodesExactly(const LayoutCase& c) {
    // Kept in a named local so that the buffer outlives the reader using it.
    const auto bytes = test_hex::bytes(c.hex);
    WireReader r(bytes);
    c.decode(r);
    EXPECT_EQ(r.position(), bytes.size());
}

// Both tests on this fixture take the same table, so one entry pins the writer and the reader to
// the same bytes.
class WireLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(WireLayout, EncodesToTheseBytes) {
    WireWriter w;
    GetParam().encode(w);
    // Comparing hex text instead of vectors makes a failure print the two layouts in readable
    // form. Both sides need the same spacing, hence norm on the expected one.
    EXPECT_EQ(test_hex::text(w.bytes()), test_hex::norm(GetParam().hex));
}

TEST_P(WireLayout, DecodesTheseBytesAndConsumesThemExactly) { decodesExactly(GetParam()); }

// The generator replaces the default numeric suffixes, giving names such as
// Codec/WireLayout.EncodesToTheseBytes/StringAbc that can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(Codec, WireLayout, testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs its own fixture: every TEST_P of a suite runs for every table instantiated on it, so
// adding these cases to WireLayout would call their null encoders.
class WireDecodeOnly : public testing::TestWithParam<LayoutCase> {};

TEST_P(WireDecodeOnly, DecodesTheseBytesAndConsumesThemExactly) { decodesExactly(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Codec, WireDecodeOnly, testing::ValuesIn(kDecodeOnlyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A value cut short, or a negative length or count: a range error, never a partial value.
struct BadInputCase {
    const char* name;
    const char* hex;
    // The value read is thrown away, because the test looks only at which exception comes out.
    std::function<void(WireReader&)> read;
};
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

// FF FF FF 7F claims 2147483647 bytes or items with a single byte behind it, so the claim has to
// be checked against what is left. FE FF FF FF is a length of -2 and 00 00 00 80 a count of
// -2147483648. The negative cases have four more bytes behind them, so the input does not simply
// end after the length.
const BadInputCase kRangeCases[] = {
    {"BoolOfNothing", "", [](WireReader& r) { r.readBool(); }},
    {"U8OfNothing", "", [](WireReader& r) { r.readU8(); }},
    {"U16OfOneByte", "40", [](WireReader& r) { r.readU16(); }},
    {"I32OfThreeBytes", "FF FF FF", [](WireReader& r) { r.readI32(); }},
    {"U32OfThreeBytes", "FF FF FF", [](WireReader& r) { r.readU32(); }},
    {"I64OfSevenBytes", "FE FF FF FF FF FF FF", [](WireReader& r) { r.readI64(); }},
    {"U64OfSevenBytes", "FF FF FF FF FF FF FF", [](WireReader& r) { r.readU64(); }},
    {"F32OfThreeBytes", "00 C0 3F", [](WireReader& r) { r.readF32(); }},
    {"F64OfSevenBytes", "00 00 00 00 00 F8 3F", [](WireReader& r) { r.readF64(); }},
    {"StringLengthCutShort", "03 00 00", [](WireReader& r) { r.readString(); }},
    {"StringBodyCutShort", "03 00 00 00 61 62", [](WireReader& r) { r.readString(); }},
    {"StringClaimingTwoGigabytes", "FF FF FF 7F 61", [](WireReader& r) { r.readString(); }},
    {"BytesCutShort", "04 00 00 00 01 02 03", [](WireReader& r) { r.readBytes(); }},
    {"ListMissingAnItem", "02 00 00 00 01 00 00 00 61", [](WireReader& r) { corewire::readStringList(r); }},
    {"ListClaimingHugeCount", "FF FF FF 7F 00", [](WireReader& r) { corewire::readStringList(r); }},
    {"PresentOptionalWithoutValue", "01", [](WireReader& r) { corewire::readOptString(r); }},
    {"PresentOptionalI32CutShort", "01 05 00", [](WireReader& r) { corewire::readOptI32(r); }},
    {"MapPairWithoutValue", "01 00 00 00 01 00 00 00 78",
     [](WireReader& r) { corewire::readMap(r, [](WireReader& rr) { return rr.readBool(); }); }},
    {"NegativeStringLength", "FF FF FF FF 61 61 61 61", [](WireReader& r) { r.readString(); }},
    {"NegativeBytesLength", "FE FF FF FF 00 00 00 00", [](WireReader& r) { r.readBytes(); }},
    {"NegativeListCount", "FF FF FF FF 00 00 00 00", [](WireReader& r) { corewire::readStringList(r); }},
    {"MostNegativeMapCount", "00 00 00 80 00 00 00 00",
     [](WireReader& r) { corewire::readMap(r, [](WireReader& rr) { return rr.readString(); }); }},
};

class WireRange : public testing::TestWithParam<BadInputCase> {};

TEST_P(WireRange, IsARangeError) {
    const auto bytes = test_hex::bytes(GetParam().hex);
    WireReader r(bytes);
    // The reader is built before this line so that an exception from its construction could not
    // pass for the expected one. Any type not derived from WireRangeError fails the test,
    // WireFormatError included if it is unrelated.
    EXPECT_THROW(GetParam().read(r), WireRangeError);
}

INSTANTIATE_TEST_SUITE_P(Codec, WireRange, testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first four bytes are the number 7, and AA BB stay unread without an error. Code that needs
// the input used up has to check position() or remaining() itself.
TEST(WireReader, LeftoverBytesAreIgnored) {
    const auto bytes = test_hex::bytes("07 00 00 00 AA BB");
    WireReader r(bytes);
    EXPECT_EQ(r.readI32(), 7);
    EXPECT_EQ(r.remaining(), 2u);
}

TEST(WireReader, DecodedBytesDoNotAliasTheReply) {
    auto reply = test_hex::bytes("02 00 00 00 0A 0B");
    // Declared outside the block so that it outlives the reader.
    std::vector<uint8_t> value;
    {
        WireReader r(reply);
        value = r.readBytes();
    }
    // Overwrites the source after the reader is gone. A result still tied to that storage would
    // now show EE EE instead of 0A 0B.
    reply.assign(reply.size(), 0xEE);
    EXPECT_EQ(value, (std::vector<uint8_t>{0x0A, 0x0B}));
}

// The body of a String, wrapped with its length.
struct Utf8Case {
    const char* name;
    // Holds the text bytes alone; the test adds the length in front, so truncated sequences still
    // get a correct length.
    const char* body;
    // The verdict expected from both readString and isValidUtf8, which must agree on every case.
    bool valid;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

// Several cases sit on either side of a limit: ED 9F BF is U+D7FF and ED A0 80 would be U+D800,
// the first surrogate; F4 8F BF BF is U+10FFFF and F4 90 80 80 would be one past it. The overlong
// cases spell a code point in more bytes than it needs, as C0 80 does for U+0000.
const Utf8Case kUtf8Cases[] = {
    {"Ascii", "48 69", true},
    {"TwoByte", "C3 A9", true},
    {"ThreeByteEuro", "E2 82 AC", true},
    {"FourByteEmoji", "F0 9F 98 80", true},
    {"LastBeforeSurrogates", "ED 9F BF", true},
    {"HighestCodePoint", "F4 8F BF BF", true},
    {"LoneContinuation", "80", false},
    {"OverlongNul", "C0 80", false},
    {"OverlongTwoByteLead", "C1 BF", false},
    {"OverlongThreeByte", "E0 80 80", false},
    {"OverlongFourByte", "F0 80 80 80", false},
    {"Surrogate", "ED A0 80", false},
    {"PastU10FFFF", "F4 90 80 80", false},
    {"LeadPastF4", "F5 80 80 80", false},
    {"TruncatedTwoByte", "C3", false},
    {"TruncatedThreeByte", "E2 82", false},
    {"TruncatedFourByte", "F0 9F 98", false},
    {"ContinuationReplacedByAscii", "C3 41", false},
    {"ByteFF", "FF", false},
};

class Utf8Strictness : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Strictness, StringDecoding) {
    const auto& c = GetParam();
    const auto body = test_hex::bytes(c.body);
    WireWriter w;
    // Builds the String from a count and raw bytes, so malformed text reaches the reader without
    // passing through writeString.
    w.writeCount(body.size());
    w.writeRaw(body.data(), body.size());
    // A continuation byte after the String: a validator that reads past the String's end
    // would take it to complete a truncated sequence.
    w.writeU8(0x80);
    // For the body C3 this holds 01 00 00 00 C3 80. Taken together, C3 80 is a valid two-byte
    // character, so the reader must stop at the stated length of 1 to reject it.
    const auto bytes = w.bytes();
    WireReader r(bytes);
    if (c.valid) {
        EXPECT_EQ(r.readString(), std::string(body.begin(), body.end()));
    } else {
        // The length is correct and the bytes are all there, so this is a format error and not a
        // range error.
        EXPECT_THROW(r.readString(), WireFormatError);
    }
    // Checks the validator directly on the body, without the length or the extra byte.
    EXPECT_EQ(corewire::isValidUtf8(reinterpret_cast<const char*>(body.data()), body.size()), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Codec, Utf8Strictness, testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A recorder standing in for the core's allocator pair.
struct AllocLog {
    // Capacities requested, in call order.
    std::vector<int32_t> allocs;
    // Old and new capacity of each grow call, in call order.
    std::vector<std::pair<int32_t, int32_t>> grows;
};
// The two callbacks have no context parameter, so they can report only through a global.
AllocLog g_allocLog;

// Uses malloc, so a buffer handed out by release() has to be returned with std::free.
uint8_t* recordingAlloc(int32_t capacity) {
    g_allocLog.allocs.push_back(capacity);
    return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
}

// realloc may move the block but keeps its contents. The old capacity is not needed for that and
// is just recorded.
uint8_t* recordingGrow(uint8_t* p, int32_t oldCapacity, int32_t newCapacity) {
    g_allocLog.grows.emplace_back(oldCapacity, newCapacity);
    return static_cast<uint8_t*>(std::realloc(p, static_cast<size_t>(newCapacity)));
}

class RequestBuffer : public testing::Test {
protected:
    // The log outlives each test, so without this reset one test would see the calls of another.
    void SetUp() override { g_allocLog = {}; }
};

TEST_F(RequestBuffer, StartsAtEightAndGrowsToTwiceOrWhatIsNeeded) {
    // One write and its expected effect: the bytes added in this step, the capacity afterwards,
    // and the single grow call it causes, if any.
    struct Step {
        size_t append;
        int32_t capacity;
        std::optional<std::pair<int32_t, int32_t>> grow;
    };
    // The running sizes are 1, 8, 9, 19, 119 and 120. A write that does not fit grows to the
    // larger of twice the old capacity and the size needed: 119 beats 64, then 238 beats 120.
    const Step steps[] = {
        {1, 8, std::nullopt},
        {7, 8, std::nullopt},    // exactly full
        {1, 16, {{8, 16}}},      // doubled
        {10, 32, {{16, 32}}},    // doubled covers 19
        {100, 119, {{32, 119}}}, // needed beats doubled
        {1, 238, {{119, 238}}},
    };
    WireWriter w(recordingAlloc, recordingGrow);
    std::vector<uint8_t> written;
    for (const auto& s : steps) {
        const size_t growsBefore = g_allocLog.grows.size();
        std::vector<uint8_t> chunk(s.append);
        // Numbers the bytes 0 to 119 across all chunks, so a lost, repeated or shifted byte shows
        // up in the final comparison.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(written.size() + i);
        w.writeRaw(chunk.data(), chunk.size());
        written.insert(written.end(), chunk.begin(), chunk.end());
        SCOPED_TRACE("after " + std::to_string(written.size()) + " bytes");
        EXPECT_EQ(w.capacity(), s.capacity);
        EXPECT_EQ(w.size(), static_cast<int32_t>(written.size()));
        if (s.grow) {
            // Exactly one more call is allowed, so reaching 119 by repeated doubling would fail.
            // As an ASSERT it also protects back() from an empty log.
            ASSERT_EQ(g_allocLog.grows.size(), growsBefore + 1);
            EXPECT_EQ(g_allocLog.grows.back(), *s.grow);
        } else {
            EXPECT_EQ(g_allocLog.grows.size(), growsBefore);
        }
    }
    // The allocator runs once, for the first eight bytes; all later room comes from the grow
    // callback.
    EXPECT_EQ(g_allocLog.allocs, std::vector<int32_t>{8});
    EXPECT_EQ(w.bytes(), written);  // nothing lost when the buffer moved

    // Ownership passes to the caller here. The buffer keeps its full capacity of 238 although 120
    // bytes are used, and the writer is left with size 0 and a null pointer.
    const auto buf = w.release();
    EXPECT_EQ(buf.capacity, 238);
    EXPECT_EQ(buf.len, static_cast<int32_t>(written.size()));
    EXPECT_EQ(std::memcmp(buf.ptr, written.data(), written.size()), 0);
    EXPECT_EQ(w.size(), 0);
    EXPECT_EQ(w.data(), nullptr);
    std::free(buf.ptr);
}

TEST_F(RequestBuffer, TypedWritesGrowOnTheSameRule) {
    WireWriter w(recordingAlloc, recordingGrow);
    w.writeI64(1);  // 8: fits the first buffer
    w.writeU16(2);  // 10: doubled to 16
    // The prefix brings the size from 10 to 14, which still fits in 16. The 40 characters then
    // need 54, more than the doubled 32, so one grow is expected.
    w.writeString(std::string(40, 'x'));  // 54: needed beats doubled
    EXPECT_EQ(g_allocLog.allocs, std::vector<int32_t>{8});
    const std::vector<std::pair<int32_t, int32_t>> want{{8, 16}, {16, 54}};
    EXPECT_EQ(g_allocLog.grows, want);
    std::free(w.release().ptr);
}

// Even with nothing written, release() must hand over a real eight-byte allocation with length 0.
// The test accepts it being made at construction or on release.
TEST_F(RequestBuffer, RequestWithoutArgumentsIsStillACoreBuffer) {
    WireWriter w(recordingAlloc, recordingGrow);
    const auto buf = w.release();
    ASSERT_NE(buf.ptr, nullptr);
    EXPECT_EQ(buf.capacity, 8);
    EXPECT_EQ(buf.len, 0);
    EXPECT_EQ(g_allocLog.allocs, std::vector<int32_t>{8});
    std::free(buf.ptr);
}

// Keys go in as b, a, b. The last call changes the value of b but leaves it first, which also
// rules out sorting by key, since a would then lead.
TEST(OrderedMap, SettingAnExistingKeyReplacesInPlace) {
    OrderedMap<std::string> m;
    m.set("b", "1");
    m.set("a", "2");
    m.set("b", "3");
    const std::vector<std::pair<std::string, std::string>> want{{"b", "3"}, {"a", "2"}};
    EXPECT_EQ(m.entries(), want);
}

}  // namespace
