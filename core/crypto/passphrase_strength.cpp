#include "passphrase_strength.h"

#include <cmath>
#include <cstdint>

#include <zxcvbn.h>

namespace core::crypto {

namespace {

int codePointCount(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// zxcvbn's own score bands, in bits: fewer than 10^3, 10^6, 10^8 and 10^10 guesses.
int scoreOfBits(double bits) {
    const double guesses = std::log10(2.0) * bits;
    return guesses < 3 ? 0 : guesses < 6 ? 1 : guesses < 8 ? 2 : guesses < 10 ? 3 : 4;
}

// The warning of the pattern that covers most of the passphrase; a guesser tries it first.
std::string warningOf(const ZxcMatch_t* info, int length) {
    const ZxcMatch_t* widest = nullptr;
    for (const ZxcMatch_t* m = info; m; m = m->Next) {
        const int type = m->Type & ~MULTIPLE_MATCH;
        if (type == BRUTE_MATCH || type == NON_MATCH || type == LONG_PWD_MATCH) continue;
        if (!widest || m->Length > widest->Length) widest = m;
    }
    if (widest) {
        // A part used again and again ("aaaa", "abcabc") is a repeat, whatever the part is.
        if (widest->Type & MULTIPLE_MATCH) return "passphrase_warning_repeats";
        switch (widest->Type) {
            case DICTIONARY_MATCH:
            case DICT_LEET_MATCH:
            case USER_MATCH:
            case USER_LEET_MATCH: return "passphrase_warning_common";
            case REPEATS_MATCH: return "passphrase_warning_repeats";
            case SEQUENCE_MATCH: return "passphrase_warning_sequence";
            case SPATIAL_MATCH: return "passphrase_warning_keyboard";
            case DATE_MATCH:
            case YEAR_MATCH: return "passphrase_warning_dates";
            default: break;
        }
    }
    return length < 10 ? "passphrase_warning_short" : "";
}

}  // namespace

PassphraseStrength ratePassphrase(const std::string& passphrase) {
    PassphraseStrength out;
    out.length = codePointCount(passphrase);
    if (passphrase.empty()) return out;

    ZxcMatch_t* info = nullptr;
    const double bits = ZxcvbnMatch(passphrase.c_str(), nullptr, &info);
    out.score = scoreOfBits(bits);
    out.acceptable = out.score >= kAcceptableScore;
    // As zxcvbn's own feedback: a warning only for what is still weak.
    if (out.score < kAcceptableScore) out.warning = warningOf(info, out.length);
    ZxcvbnFreeInfo(info);

    if (out.score < 4) {
        bool lower = false, upper = false, digit = false, symbol = false, other = false, blank = false;
        for (unsigned char c : passphrase) {
            if (c >= 'a' && c <= 'z') lower = true;
            else if (c >= 'A' && c <= 'Z') upper = true;
            else if (c >= '0' && c <= '9') digit = true;
            else if (c == ' ') blank = symbol = true;
            else if (c < 0x80) symbol = true;
            else other = true;
        }
        out.suggestions.push_back("passphrase_suggestion_longer");
        if (!blank) out.suggestions.push_back("passphrase_suggestion_words");
        if ((lower + upper + digit + symbol + other) < 2) out.suggestions.push_back("passphrase_suggestion_mix");
    }
    return out;
}

}  // namespace core::crypto
