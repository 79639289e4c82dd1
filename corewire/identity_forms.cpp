/*
 * Turns titles, authors and ISBNs into comparison keys, so that different spellings of the same
 * text can give equal strings. Text is decoded from UTF-8 to code points, lower-cased, stripped of
 * accents and reduced to letters and digits with single blanks, then encoded again.
 * titleAuthorKey() joins two such forms with a bar, and sortAuthorWords() takes a key of that
 * shape and removes the effect of the author's word order. The included tables are searched by
 * bisection, so they must stay sorted by first code point.
 */
#include "corewire/identity_forms.h"

#include <algorithm>
#include <array>
#include <vector>

namespace corewire {

namespace identity_forms_detail {

struct CodeRange {
    char32_t first;
    char32_t last;
};

// Covers count letters, stride apart from start, each mapped by adding delta: start 0x100, count
// 3, stride 2 and delta 1 would map 0x100, 0x102 and 0x104 to the code point after each.
struct LowerRun {
    char32_t start;
    unsigned count;
    int delta;
    unsigned stride;
};

#include "corewire/identity_forms_tables.inc"

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // A stray or cut sequence separates words like any symbol.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            ++i;
            out.push_back(U' ');
            continue;
        }
        // The mask keeps the payload bits of the lead byte: for C3 A9, extra is 1, C3 & 1F gives
        // 3, and the loop makes (3 << 6) | 0x29 = 0xE9, which is é.
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is skipped, so a valid character starting right after it is still
            // decoded.
            ++i;
            out.push_back(U' ');
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Expects lower-case input: the table holds only lower-case letters, and à (0xE0) is the lowest of
// them, which the early return relies on.
char32_t fold(char32_t cp) {
    struct Row {
        char32_t base;
        const char32_t* letters;
    };
    static constexpr Row kRows[] = {
        {U'a', U"àáâãäåāăą"}, {U'c', U"çćĉċč"},    {U'd', U"ď"},        {U'e', U"èéêëēĕėęě"},
        {U'g', U"ĝğġģ"},      {U'h', U"ĥ"},        {U'i', U"ìíîïĩīĭį"}, {U'j', U"ĵ"},
        {U'k', U"ķ"},         {U'l', U"ĺļľ"},      {U'n', U"ñńņň"},     {U'o', U"òóôõöōŏő"},
        {U'r', U"ŕŗř"},       {U's', U"śŝşš"},     {U't', U"ţť"},       {U'u', U"ùúûüũūŭůűų"},
        {U'w', U"ŵ"},         {U'y', U"ýÿŷ"},      {U'z', U"źżž"},      {U'е', U"ё"},
        {U'и', U"й"}};
    if (cp < 0xE0) return cp;
    for (const Row& row : kRows) {
        for (const char32_t* l = row.letters; *l; ++l) {
            if (*l == cp) return row.base;
        }
    }
    return cp;
}

bool isWhite(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000 || cp == 0xFEFF;
}

// Gives sortAuthorWords() its order, which goes by UTF-16 unit and not by code point: U+10400
// becomes D801 DC00 and so sorts before U+FF41.
std::u16string utf16Of(std::string_view utf8) {
    std::u16string out;
    for (char32_t cp : decodeUtf8(utf8)) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

}  // namespace identity_forms_detail

bool isIdentityLetterOrDigit(char32_t cp) {
    const auto* end = std::end(identity_forms_detail::kLettersAndDigits);
    const auto* it = std::upper_bound(std::begin(identity_forms_detail::kLettersAndDigits), end, cp,
                                      [](char32_t v, const identity_forms_detail::CodeRange& r) { return v < r.first; });
    // upper_bound found the first range starting after cp, so only the one before it can contain
    // cp.
    if (it == std::begin(identity_forms_detail::kLettersAndDigits)) return false;
    return cp <= (it - 1)->last;
}

char32_t identityLower(char32_t cp) {
    if (cp < 0x80) return (cp >= U'A' && cp <= U'Z') ? cp + 32 : cp;
    const auto* end = std::end(identity_forms_detail::kLowerRuns);
    const auto* it =
        std::upper_bound(std::begin(identity_forms_detail::kLowerRuns), end, cp, [](char32_t v, const identity_forms_detail::LowerRun& r) { return v < r.start; });
    if (it == std::begin(identity_forms_detail::kLowerRuns)) return cp;
    const identity_forms_detail::LowerRun& run = *(it - 1);
    const char32_t offset = cp - run.start;
    // In a run with start 0x100 and stride 2, 0x101 has offset 1 and stays as it is, because it
    // lies between two letters of the run.
    if (offset % run.stride != 0 || offset / run.stride >= run.count) return cp;
    return static_cast<char32_t>(static_cast<int>(cp) + run.delta);
}

std::string normalizeIdentityText(std::string_view text) {
    std::string out;
    bool pendingBlank = false;
    for (char32_t cp : identity_forms_detail::decodeUtf8(text)) {
        // İ is the one letter whose full lower case differs from the simple one: "i" and a
        // combining dot, which the next step drops anyway.
        cp = cp == 0x130 ? U'i' : identity_forms_detail::fold(identityLower(cp));
        // Skipped before the letter test, so e followed by U+0301 gives plain e and does not break
        // the word.
        if (cp >= 0x300 && cp <= 0x36F) continue;
        if (!isIdentityLetterOrDigit(cp)) {
            // A blank is only remembered here and written before the next letter, so runs collapse
            // and none stands at either end: "- Anna, B. -" gives "anna b".
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        identity_forms_detail::appendUtf8(out, cp);
    }
    return out;
}

std::string isbnIdentityForm(std::string_view isbn) {
    std::string out;
    for (char32_t cp : identity_forms_detail::decodeUtf8(isbn)) {
        // 978-0-306-40615-7 becomes 9780306406157, and 080442957x ends in X; length and check
        // digit are not tested.
        if (cp == U'-' || identity_forms_detail::isWhite(cp)) continue;
        if (cp >= U'a' && cp <= U'z') cp -= 32;
        identity_forms_detail::appendUtf8(out, cp);
    }
    return out;
}

std::string titleAuthorKey(std::string_view title, std::string_view author) {
    const std::string t = normalizeIdentityText(title);
    const std::string a = normalizeIdentityText(author);
    // A missing part gives an empty string rather than half a key such as "title|".
    if (t.empty() || a.empty()) return {};
    return t + "|" + a;
}

// "title|smith anna" becomes "title|anna smith"; a key without a bar comes back unchanged.
std::string sortAuthorWords(std::string_view key) {
    const size_t bar = key.rfind('|');
    if (bar == std::string_view::npos) return std::string(key);
    std::vector<std::string_view> words;
    const std::string_view rest = key.substr(bar + 1);
    size_t from = 0;
    while (true) {
        const size_t blank = rest.find(' ', from);
        // Adjacent blanks yield empty words, which are kept, so the output is as long as the
        // input.
        words.push_back(rest.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from));
        if (blank == std::string_view::npos) break;
        from = blank + 1;
    }
    std::stable_sort(words.begin(), words.end(),
                     [](std::string_view a, std::string_view b) { return identity_forms_detail::utf16Of(a) < identity_forms_detail::utf16Of(b); });
    std::string out(key.substr(0, bar + 1));
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace corewire
