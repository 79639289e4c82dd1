#pragma once

// The identity form of a title or a person's name that series and author discovery compares:
// lower case, common accented Latin (and two Cyrillic) letters folded to their base letter,
// combining accents dropped, words of letters and digits separated by single blanks.

#include <string>
#include <string_view>

namespace core {

std::string normalizeIdentityText(std::string_view text);

// normalizeIdentityText(title) + "|" + normalizeIdentityText(author); empty when either is.
std::string titleAuthorKey(std::string_view title, std::string_view author);

}  // namespace core
