#pragma once

// Our own passphrase strength scorer: an estimate of the guesses a passphrase resists, from its
// length, the kinds of characters it uses, repeats and runs, and a short list of passwords that
// are always tried first. Warnings and suggestions are translation keys.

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
