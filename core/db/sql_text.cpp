/*
 * Quotes SQL names: a"b becomes "a""b", so an inner quote cannot end the identifier.
 */
#include "sql_text.h"

namespace core {

std::string quotedIdentifier(const std::string& identifier) {
    std::string out = "\"";
    for (const char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace core
