#pragma once

// Suggestions from the library's own books: what the user read and how they rated it weighs
// authors, series, subjects, publishers and periods; the unread books that share the most of
// it come first. The same scoring answers the op table and the HTTP routes.

#include <cstddef>
#include <string>
#include <vector>

#include "corewire/records/core_recommendation.h"

namespace core {

class DbSession;

namespace recommendation_scoring {

constexpr size_t kDefaultPersonalLimit = 20;
constexpr size_t kDefaultSimilarLimit = 10;

// The library read in one pass; the winners are then read whole.
corewire::CoreRecommendationResponse personal(DbSession& session, size_t limit);
// Books like `bookId` the user has not read; throws "Book not found: " for an unknown id.
std::vector<corewire::CoreRecommendation> similar(DbSession& session, const std::string& bookId, size_t limit);
// Series lookups from the series collections, author lookups from the most owned authors, the
// identity of the owned and of the read books.
corewire::CoreDiscoveryLookupInputs lookupInputs(DbSession& session);

}  // namespace recommendation_scoring
}  // namespace core
