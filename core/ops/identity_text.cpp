/*
 * Reduces titles and authors to a plain form, so that spellings differing in case, accents or
 * punctuation give the same key. The text is decoded from UTF-8, then each character is lowered,
 * stripped of its accent, and kept if it is a letter or digit; runs of anything else become one
 * blank. The locale and the fold table are built once, on first use, and shared by later calls.
 */
#include "identity_text.h"

#include <locale>
#include <map>
#include <vector>

#include "core/text/utf8.h"

namespace core {

namespace {

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes follow. For C3 A9, extra is 1, the lead leaves 3, and
        // 3 << 6 | 0x29 gives U+00E9.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            ++i;  // a stray or cut byte separates words like any symbol
            out.push_back(U' ');
            continue;
        }
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            // Moves on by one byte only, so a valid character starting inside the broken sequence
            // is still read.
            ++i;
            out.push_back(U' ');
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

const std::map<char32_t, char32_t>& foldTable() {
    static const std::map<char32_t, char32_t> table = [] {
        const std::vector<std::pair<char32_t, std::u32string>> rows{
            {U'a', U"àáâãäåāăą"}, {U'c', U"çćĉċč"},    {U'd', U"ď"},        {U'e', U"èéêëēĕėęě"},
            {U'g', U"ĝğġģ"},      {U'h', U"ĥ"},        {U'i', U"ìíîïĩīĭį"}, {U'j', U"ĵ"},
            {U'k', U"ķ"},         {U'l', U"ĺļľ"},      {U'n', U"ñńņň"},     {U'o', U"òóôõöōŏő"},
            {U'r', U"ŕŗř"},       {U's', U"śŝşš"},     {U't', U"ţť"},       {U'u', U"ùúûüũūŭůűų"},
            {U'w', U"ŵ"},         {U'y', U"ýÿŷ"},      {U'z', U"źżž"},      {U'е', U"ё"},
            {U'и', U"й"}};
        std::map<char32_t, char32_t> t;
        for (const auto& [base, letters] : rows) {
            for (char32_t l : letters) t[l] = base;
        }
        return t;
    }();
    return table;
}

const std::ctype<wchar_t>& unicodeCtype() {
    static const std::locale loc = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::exception&) {
            // Without C.UTF-8, ASCII text is still handled.
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(loc);
}

}  // namespace

std::string normalizeIdentityText(std::string_view text) {
    const auto& ct = unicodeCtype();
    const auto& fold = foldTable();
    std::string out;
    bool pendingBlank = false;
    for (char32_t cp : decodeUtf8(text)) {
        cp = static_cast<char32_t>(ct.tolower(static_cast<wchar_t>(cp)));
        // Lowering must come first, as the table holds lowercase letters only.
        if (const auto it = fold.find(cp); it != fold.end()) cp = it->second;
        // Combining accents vanish without leaving a blank, so "e" plus U+0301 matches "é".
        if (cp >= 0x300 && cp <= 0x36F) continue;
        if (!ct.is(std::ctype_base::alnum, static_cast<wchar_t>(cp))) {
            // The blank is held back until another letter or digit follows, so none leads or
            // trails.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        appendUtf8(out, cp);
    }
    return out;
}

std::string titleAuthorKey(std::string_view title, std::string_view author) {
    const std::string t = normalizeIdentityText(title);
    const std::string a = normalizeIdentityText(author);
    // Both parts are required; otherwise the key is empty. "L'Été" and "Zola" give "l ete|zola".
    if (t.empty() || a.empty()) return {};
    return t + "|" + a;
}

}  // namespace core
