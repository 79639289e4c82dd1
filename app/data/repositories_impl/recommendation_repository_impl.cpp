/*
 * Fetches recommendations and discovery inputs from the catalogue backend. Failures are not caught
 * here, so the empty answers rest on the backend.
 */
#include "recommendation_repository_impl.h"

#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"
#include "backends/catalogue_backend.h"

QCoro::Task<QList<Recommendation>> RecommendationRepositoryImpl::getBookRecommendations(QString bookId) {
    co_return co_await _backend.getBookRecommendations(bookId);
}

QCoro::Task<std::optional<DiscoveryLookupInputs>> RecommendationRepositoryImpl::getDiscoveryLookupInputs() {
    co_return co_await _backend.getDiscoveryLookupInputs();
}
