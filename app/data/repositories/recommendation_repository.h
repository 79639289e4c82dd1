#pragma once

// Recommendations and the inputs of series and author discovery, over the catalogue backend.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class Recommendation;
struct DiscoveryLookupInputs;

class RecommendationRepository {
public:
    virtual ~RecommendationRepository() = default;

    // Empty on failure.
    virtual QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId) = 0;
    // Nothing on failure.
    virtual QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() = 0;
};
