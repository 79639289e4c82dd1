/*
 * Declares the recommendation repository, which keeps only a reference to the catalogue backend.
 */
#pragma once

#include "data/repositories/recommendation_repository.h"

class CatalogueBackend;

class RecommendationRepositoryImpl final : public RecommendationRepository {
public:
    explicit RecommendationRepositoryImpl(CatalogueBackend& backend) : _backend(backend) {}

    QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId) override;
    QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() override;

private:
    /* Not owned; must outlive this object and its tasks. */
    CatalogueBackend& _backend;
};
