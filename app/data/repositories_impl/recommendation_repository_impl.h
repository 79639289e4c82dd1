#pragma once

#include "data/repositories/recommendation_repository.h"

class FfiService;

class RecommendationRepositoryImpl final : public RecommendationRepository {
public:
    explicit RecommendationRepositoryImpl(FfiService& ffi) : _ffi(ffi) {}

    QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId) override;
    QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() override;

private:
    FfiService& _ffi;
};
