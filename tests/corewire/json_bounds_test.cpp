// The bounds on outside JSON: the nesting scan on raw bytes, and the parse that refuses what
// lies past them before it builds anything.

#include <gtest/gtest.h>

#include <string>

#include "corewire/bounded_json.h"
#include "corewire/json_bounds.h"

namespace {

using corewire::kJsonMaxDepth;

// `levels` objects, one inside the other, around a number.
std::string nestedObjects(size_t levels) {
    // With levels = 2 this gives {"a":{"a":1}}. Every opener gets its closer, so the depth equals
    // `levels` and the text is valid JSON.
    std::string s;
    for (size_t i = 0; i < levels; ++i) s += "{\"a\":";
    s += "1";
    s.append(levels, '}');
    return s;
}

// Arrays and objects in turn, `levels` deep.
std::string nestedMixed(size_t levels) {
    std::string open;
    std::string close;
    for (size_t i = 0; i < levels; ++i) {
        // Even levels open an array and odd ones an object. Closers go in at the front so that
        // they come out in reverse: 3 levels give [{"k":[null]}].
        open += i % 2 ? "{\"k\":" : "[";
        close.insert(close.begin(), i % 2 ? '}' : ']');
    }
    return open + "null" + close;
}

std::string flatArray(size_t count) {
    std::string s = "[";
    for (size_t i = 0; i < count; ++i) s += i ? ",1" : "1";
    return s + "]";
}

// `depth` is the deepest nesting the scan should report, which may be one more than the cap.
struct DepthCase {
    const char* name;
    std::string text;
    size_t depth;
};

const DepthCase kDepthCases[] = {
    {"Empty", "", 0},
    {"Scalar", "42", 0},
    {"Text", R"("{[")", 0},
    {"FlatObject", R"({"a": 1, "b": "x"})", 1},
    {"Mixed", R"([{"a": [1, {"b": []}]}, {}])", 5},
    {"BracketsInsideAString", R"(["[[[{{{", "}}}]]]"])", 1},
    {"EscapedQuoteKeepsTheStringOpen", R"(["\"[[[{{{", 1])", 1},
    {"EscapedBackslashEndsBeforeTheQuote", R"(["\\", [[]]])", 3},
    {"UnicodeEscapes", R"({"\u005b": "\u007b"})", 1},
    {"UnterminatedString", R"(["[[[[)", 1},
    {"MoreClosedThanOpened", "]]}}[", 1},
    {"ObjectsAtTheCap", nestedObjects(kJsonMaxDepth), kJsonMaxDepth},
    {"ObjectsPastTheCap", nestedObjects(kJsonMaxDepth + 1), kJsonMaxDepth + 1},
    {"MixedAtTheCap", nestedMixed(kJsonMaxDepth), kJsonMaxDepth},
    {"MixedPastTheCap", nestedMixed(kJsonMaxDepth + 1), kJsonMaxDepth + 1},
    {"HugeFlatArray", flatArray(200000), 1},
};

class JsonDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(JsonDepth, CountsNestingOutsideStrings) {
    EXPECT_EQ(corewire::jsonNestingDepth(GetParam().text), GetParam().depth);
}

TEST_P(JsonDepth, IsRefusedExactlyPastTheCap) {
    const std::string refusal = corewire::jsonBoundsError(GetParam().text);
    // The cap itself is still accepted; the first refused depth is kJsonMaxDepth + 1.
    if (GetParam().depth <= kJsonMaxDepth) {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_EQ(refusal, "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
    }
}

INSTANTIATE_TEST_SUITE_P(JsonBounds, JsonDepth, testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonBounds, StopsCountingOncePastTheLimit) {
    // The scan reports limit + 1 instead of the true depth of 60000, so its result only says "too
    // deep" once it passes the limit.
    EXPECT_EQ(corewire::jsonNestingDepth(nestedObjects(60000), 100), 101u);
}

TEST(JsonBounds, SizeIsRefusedPastItsLimit) {
    // The text is 2001 bytes: two brackets, one "1" and 999 times ",1". A limit of 2001 accepts it
    // and 2000 refuses it.
    const std::string text = flatArray(1000);
    EXPECT_EQ(corewire::jsonBoundsError(text, {.maxBytes = text.size()}), "");
    EXPECT_EQ(corewire::jsonBoundsError(text, {.maxBytes = text.size() - 1}),
              "JSON text larger than " + std::to_string(text.size() - 1) + " bytes");
}

TEST(JsonBounds, TheLimitsCanBeTighter) {
    EXPECT_EQ(corewire::jsonBoundsError(nestedObjects(3), {.maxDepth = 3}), "");
    EXPECT_NE(corewire::jsonBoundsError(nestedObjects(4), {.maxDepth = 3}), "");
}

TEST(BoundedJson, ParsesWhatLiesWithinTheBounds) {
    // Starting from a non-empty value shows that a successful parse clears the refusal.
    std::string refusal = "stale";
    const nlohmann::json parsed = corewire::parseBoundedJson(nestedObjects(kJsonMaxDepth), &refusal);
    EXPECT_EQ(refusal, "");
    ASSERT_TRUE(parsed.is_object());
    const nlohmann::json copy = parsed;  // copies recurse: fine within the cap
    EXPECT_EQ(copy, parsed);
}

TEST(BoundedJson, RefusesDeepTextWithoutParsingIt) {
    std::string refusal;
    const nlohmann::json parsed = corewire::parseBoundedJson(nestedObjects(100000), &refusal);
    EXPECT_TRUE(parsed.is_discarded());
    EXPECT_EQ(refusal, "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
}

TEST(BoundedJson, MalformedTextIsDiscardedWithoutARefusal) {
    // Malformed and refused text both give a discarded value. Only the refusal string tells them
    // apart: it is empty for a syntax error.
    std::string refusal = "stale";
    EXPECT_TRUE(corewire::parseBoundedJson(R"({"a": )", &refusal).is_discarded());
    EXPECT_EQ(refusal, "");
}

TEST(BoundedJson, ReadsKeysInOrderForOrderedJson) {
    const auto parsed = corewire::parseBoundedJson<nlohmann::ordered_json>(R"({"b": 1, "a": 2})");
    ASSERT_TRUE(parsed.is_object());
    // ordered_json keeps insertion order. The default nlohmann::json sorts its keys and would put
    // "a" first.
    EXPECT_EQ(parsed.begin().key(), "b");
}

}  // namespace
