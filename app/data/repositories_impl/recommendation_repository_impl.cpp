#include "recommendation_repository_impl.h"

#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"
#include "services/ffi_service.h"

QCoro::Task<QList<Recommendation>> RecommendationRepositoryImpl::getBookRecommendations(QString bookId) {
    co_return co_await _ffi.getBookRecommendations(bookId);
}

QCoro::Task<std::optional<DiscoveryLookupInputs>> RecommendationRepositoryImpl::getDiscoveryLookupInputs() {
    co_return co_await _ffi.getDiscoveryLookupInputs();
}
