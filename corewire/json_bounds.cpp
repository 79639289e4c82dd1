/*
 * Guards the JSON parser by measuring the raw text: the size is compared first, then one scan
 * follows the open brackets, and the verdict can be turned into an error message.
 */
#include "json_bounds.h"

namespace corewire {

size_t jsonNestingDepth(std::string_view text, size_t stopAbove) {
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character, a quote included
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // With stopAbove at 100 the scan ends at the 101st open level and returns 101,
                    // which is all the caller's comparison needs.
                    if (deepest > stopAbove) return deepest;
                }
                break;
            case ']':
            case '}':
                // A stray closing bracket is ignored, because depth is unsigned and would
                // otherwise wrap to a huge value.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

JsonRefusal jsonRefusal(std::string_view text, const JsonLimits& limits) {
    // The size is known without reading the text, so an oversized one is refused before any scan.
    if (text.size() > limits.maxBytes) return JsonRefusal::TooLarge;
    if (jsonNestingDepth(text, limits.maxDepth) > limits.maxDepth) return JsonRefusal::TooDeep;
    return JsonRefusal::None;
}

std::string jsonBoundsError(std::string_view text, const JsonLimits& limits) {
    switch (jsonRefusal(text, limits)) {
        case JsonRefusal::TooLarge: return "JSON text larger than " + std::to_string(limits.maxBytes) + " bytes";
        case JsonRefusal::TooDeep: return "JSON nested deeper than " + std::to_string(limits.maxDepth) + " levels";
        case JsonRefusal::None: break;
    }
    return {};
}

}  // namespace corewire
