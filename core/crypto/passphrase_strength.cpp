#include "passphrase_strength.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <set>

namespace core::crypto {

namespace {

// Passwords every guesser tries first; compared without case, digits and symbols at either end.
constexpr const char* kCommon[] = {
    "password", "passw0rd", "motdepasse", "azerty", "qwerty", "qwertz", "abc", "abcdef", "letmein", "welcome",
    "admin", "iloveyou", "monkey", "dragon", "football", "soleil", "bonjour", "shelvio", "secret", "sunshine",
    "princess", "master", "login", "starwars", "whatever", "trustno1", "baseball", "chocolate", "loveyou", "freedom"};

std::vector<uint32_t> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

bool common(const std::string& passphrase) {
    std::string core;
    for (unsigned char c : passphrase)
        if (std::isalpha(c)) core += static_cast<char>(std::tolower(c));
    if (core.empty()) return true;  // digits and symbols alone: a PIN or a keyboard pattern
    return std::any_of(std::begin(kCommon), std::end(kCommon), [&](const char* w) { return core == w; });
}

}  // namespace

PassphraseStrength ratePassphrase(const std::string& passphrase) {
    PassphraseStrength out;
    const auto cps = codePoints(passphrase);
    out.length = static_cast<int>(cps.size());
    if (cps.empty()) return out;

    bool lower = false, upper = false, digit = false, symbol = false, other = false, blank = false;
    std::set<uint32_t> distinct;
    int repeats = 0, runs = 0;
    double effective = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const uint32_t c = cps[i];
        distinct.insert(c);
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= '0' && c <= '9') digit = true;
        else if (c == ' ') blank = symbol = true;
        else if (c < 0x80) symbol = true;
        else other = true;
        double weight = 1.0;
        if (i > 0 && c == cps[i - 1]) {
            weight = 0.25;
            ++repeats;
        } else if (i > 0 && c < 0x80 && std::isalnum(static_cast<int>(c)) &&
                   (c == cps[i - 1] + 1 || c + 1 == cps[i - 1])) {
            weight = 0.5;
            ++runs;
        }
        effective += weight;
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (symbol ? 33 : 0) + (other ? 100 : 0);
    double bits = effective * std::log2(static_cast<double>(std::max(pool, 2)));
    if (distinct.size() <= 2) bits = std::min(bits, 10.0);

    const bool isCommon = common(passphrase) && out.length < 16;
    if (isCommon) bits = std::min(bits, 10.0);
    out.score = bits < 25 ? 0 : bits < 40 ? 1 : bits < 60 ? 2 : bits < 80 ? 3 : 4;
    out.acceptable = out.score >= kAcceptableScore;

    if (isCommon) {
        out.warning = "passphrase_warning_common";
    } else if (repeats * 3 >= out.length) {
        out.warning = "passphrase_warning_repeats";
    } else if (runs * 3 >= out.length) {
        out.warning = "passphrase_warning_sequence";
    } else if (out.length < 10) {
        out.warning = "passphrase_warning_short";
    }
    if (out.score < 4) {
        out.suggestions.push_back("passphrase_suggestion_longer");
        if (!blank) out.suggestions.push_back("passphrase_suggestion_words");
        if ((lower + upper + digit + symbol + other) < 2) out.suggestions.push_back("passphrase_suggestion_mix");
    }
    return out;
}

}  // namespace core::crypto
