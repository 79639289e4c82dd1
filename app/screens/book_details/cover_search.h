#pragma once

// The rules of the online cover search of a book's page: when the title search follows the
// ISBN search, what the merged answer leads to, and how an empty answer is reported.

#include <chrono>
#include <optional>

#include <QString>

#include "models/cover_search_result.h"

namespace cover_search {

// The ISBN search found too little to choose from: the title search adds to it.
bool needsTitleSearch(int isbnCandidates);

enum class Next { reportEmpty, applyDirectly, pick };
// `merged`: what the two searches found; `isbnCandidates`: how many the ISBN search alone gave.
Next nextStep(const CoverSearchResult& merged, int isbnCandidates);

struct EmptyReport {
    enum class Action { none, retry, byTitle };
    QString messageKey;
    Action action = Action::none;
    // Unset: the default duration.
    std::optional<std::chrono::milliseconds> duration;
    bool persist = false;
    // Logged before the message; empty: nothing.
    QString logLine;
};
EmptyReport emptyReport(const CoverSearchResult& result);

}  // namespace cover_search
