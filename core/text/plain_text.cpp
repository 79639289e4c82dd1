/*
 * Lower-cases and trims strings byte by byte, without regard to UTF-8 sequences.
 */
#include "plain_text.h"

#include <algorithm>
#include <cctype>

namespace core {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values except EOF, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace core
