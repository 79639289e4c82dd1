#pragma once

// The identity forms by which a book from outside the library (a hub's volume or work, a
// curated list's entry) is recognised as one the library holds. The core writes its ISBN and
// key sets in these forms and the application compares in them, so both link this one copy.
//
// - Text (a title or a person's name): lower case, the common accented Latin letters (and
//   Cyrillic ё, й) folded to their base letter, combining accents U+0300..U+036F dropped, then
//   the words of letters and digits (Unicode categories L and N) joined by single blanks.
//   "L'Été Rouge" gives "l ete rouge"; ß, æ, œ, ø, ł stay as they are.
// - ISBN: trimmed, every "-" and white space removed, upper case; neither validated nor
//   converted between 10 and 13 digits.
// - Key: the text form of a title, "|", the text form of one author name.

#include <string>
#include <string_view>

namespace corewire {

// UTF-8 in and out; a malformed byte separates words like a symbol.
std::string normalizeIdentityText(std::string_view text);
std::string isbnIdentityForm(std::string_view isbn);
// normalizeIdentityText(title) + "|" + normalizeIdentityText(author); empty when either is.
std::string titleAuthorKey(std::string_view title, std::string_view author);
// The key with the words after its last "|" sorted by UTF-16 code unit, so that "voss mara" and
// "mara voss" meet; a text without "|" is returned as it is.
std::string sortAuthorWords(std::string_view key);

// What the text form keeps and how it lowers a code point (exposed for the tables' own check).
bool isIdentityLetterOrDigit(char32_t cp);
char32_t identityLower(char32_t cp);

}  // namespace corewire
