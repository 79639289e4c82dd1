#pragma once

// External suggestions built from the discovery caches: the volumes missing from a collected
// series and other works of an owned author, each in the edition that best fits the reader's
// languages, leaving out what the library already holds. Pure functions over a cache copy; they
// read nothing from storage or the network and never throw: a field of the wrong type counts as
// absent.

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"
#include "utils/discovery_identity_index.h"

// Lookup key (series collection id, author name) -> its candidates, in the order of the lookups;
// only lookups with at least one candidate.
using DiscoveryCandidateMap = QList<QPair<QString, QList<Recommendation>>>;

class DiscoveryCandidates final {
public:
    DiscoveryCandidates() = delete;

    static constexpr int kAuthorLimit = 6;
    static constexpr int kVisitLimit = 10;

    static DiscoveryCandidateMap buildSeries(const QJsonObject& cache, const DiscoveryLookupInputs& inputs,
                                             const QStringList& languages);
    // `lookups`: the inputs' author lookups when not given.
    static DiscoveryCandidateMap buildAuthors(const QJsonObject& cache, const DiscoveryLookupInputs& inputs,
                                              const QStringList& languages, int limit = kAuthorLimit,
                                              const std::optional<QList<DiscoveryAuthorLookup>>& lookups = std::nullopt);

    // The first edition whose "lang" is a reader language or its base ("fr" for "fr-CA"), in
    // the order of the languages; else the first edition; nothing without editions.
    static std::optional<QJsonObject> pickEdition(const QList<QJsonObject>& editions, const QStringList& languages);
    // The chosen edition's cover, else the first edition's that has one.
    static std::optional<QString> pickCoverUrl(const std::optional<QJsonObject>& edition, const QList<QJsonObject>& editions);
    // Whether the library holds the candidate: an edition's ISBN, then a title and author pair,
    // among the owned books or (for a series) the books filed in its collection.
    static bool matchesLibraryIdentity(const QStringList& titles, const QStringList& authors, const QList<QJsonObject>& editions,
                                       const DiscoveryIdentityIndex& owned, const DiscoveryIdentityIndex* members = nullptr);
    // The identity form of a title or a name. The one call into the shared normaliser.
    static QString identityText(const QString& text);
};
