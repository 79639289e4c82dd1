#pragma once

// How well a passphrase resists guessing, on zxcvbn's 0-4 scale (its estimate of the guesses a
// passphrase resists, from dictionaries, keyboard patterns, repeats, runs and dates). Warnings
// and suggestions are translation keys.

#include <string>
#include <vector>

namespace core::crypto {

struct PassphraseStrength {
    int score = 0;   // 0 (weakest) … 4
    int length = 0;  // in characters (Unicode code points)
    bool acceptable = false;
    std::string warning;  // empty: none
    std::vector<std::string> suggestions;
};

// The lowest score a passphrase must reach to protect an account.
inline constexpr int kAcceptableScore = 3;

PassphraseStrength ratePassphrase(const std::string& passphrase);

}  // namespace core::crypto
