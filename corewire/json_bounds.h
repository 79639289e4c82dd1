#pragma once

// Bounds for JSON that comes from outside the process: request bodies, replies of peers, hubs
// and sources, files the user imports, and stored texts that came from peers. Parsers build
// such values iteratively, but copying, printing or converting a deeply nested value recurses,
// so a few hundred kilobytes of brackets could overflow the stack; the depth is refused on the
// raw bytes, before anything is parsed.

#include <cstddef>
#include <string>
#include <string_view>

namespace corewire {

// No document of ours nests anywhere near this deep.
inline constexpr size_t kJsonMaxDepth = 100;
// For callers without a tighter bound of their own (the servers and fetchers have theirs).
inline constexpr size_t kJsonMaxBytes = 64 * 1024 * 1024;

struct JsonLimits {
    size_t maxBytes = kJsonMaxBytes;
    size_t maxDepth = kJsonMaxDepth;
};

// How deeply arrays and objects nest in `text`; brackets inside strings do not count. A single
// pass without recursion; it stops counting once the depth passes `stopAbove`. Malformed text
// gets some count: the parser refuses it afterwards.
size_t jsonNestingDepth(std::string_view text, size_t stopAbove = static_cast<size_t>(-1));

enum class JsonRefusal { None, TooLarge, TooDeep };

// Whether `text` must not be parsed, and why.
JsonRefusal jsonRefusal(std::string_view text, const JsonLimits& limits = {});

// The same as a text for an error answer; empty when `text` may be parsed.
std::string jsonBoundsError(std::string_view text, const JsonLimits& limits = {});

}  // namespace corewire
