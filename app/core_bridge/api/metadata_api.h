/*
 * Declares asynchronous operations that return QCoro tasks, so a caller gets the value by awaiting
 * the task. Arguments come in as Qt types, while results are corewire records or plain values.
 * Lookups by book id, by ISBN and by title stand side by side, and the two cover searches share
 * one result type.
 */
#pragma once

// Core operations: covers, metadata lookup, search settings, recommendations and discovery.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/ordered_map.h"
#include "corewire/records/core_cover_metadata.h"
#include "corewire/records/core_recommendation.h"
#include "corewire/records/core_wishlist.h"

namespace core_api {

QCoro::Task<int32_t> enrichMissingCovers();
// The optional argument after the id is always sent absent.
QCoro::Task<std::vector<corewire::CoreRecommendation>> getBookRecommendations(const QString& bookId);
QCoro::Task<corewire::CoreDiscoveryLookupInputs> getDiscoveryLookupInputs();
// Takes many ISBNs in one call and yields the same record type as getWishlistProviders.
QCoro::Task<std::vector<corewire::CoreWishlistProvider>> getIsbnProviders(const QStringList& isbns);
// Its one optional argument is always sent absent.
QCoro::Task<corewire::CoreRecommendationResponse> getPersonalRecommendations();
QCoro::Task<corewire::CoreSearchSettings> installationProfileGetSearchSettings();
// Carries both maps in one call; there is no separate setter for either.
QCoro::Task<> installationProfileSetSearchSettings(const corewire::OrderedMap<bool>& fallbackPreferences,
                                                   const corewire::OrderedMap<std::string>& apiKeys);
// An empty optional is a result of its own here, so test it before reading the metadata.
QCoro::Task<std::optional<corewire::CoreBookMetadata>> lookupBookMetadata(const QString& isbn,
                                                                          const std::optional<QString>& language);
// useGoogleBooks has three states: true, false and not given. Passing false is therefore not the
// same as leaving it out.
QCoro::Task<corewire::CoreCoverSearchResult> searchAllCoversByTitle(const QString& title,
                                                                    const std::optional<QString>& author,
                                                                    std::optional<bool> useGoogleBooks);
QCoro::Task<corewire::CoreCoverSearchResult> searchAllCoversForBook(const QString& isbn);

}  // namespace core_api
