#pragma once

// What every view that shows a suggestion shares: the texts and icons of its reasons and of its
// source, and dismissing it with an undo offer in a snack bar. The dismissals go through the
// provider, which hides the suggestion everywhere at once and then writes its store.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "models/recommendation.h"
#include "utils/translation_lookup.h"

#include "models/collection.h"
class LibraryRecommendationProvider;
class QWidget;

namespace recommendation_display {

// One of the eight codes whose label is the translation of "reason_" followed by the code.
bool isKnownReasonCode(const QString& code);
QString recommendationReasonLabel(const TranslateFn& translate, const RecommendationReason& reason);
QString recommendationReasonSpokenLabel(const TranslateFn& translate, const RecommendationReason& reason);
QString recommendationReasonChipLabel(const TranslateFn& translate, const RecommendationReason& reason, bool compact);
// The card already shows the author.
bool recommendationReasonRepeatsCard(const RecommendationReason& reason);
// The subject alone says it.
bool recommendationReasonIsSelfDescribing(const RecommendationReason& reason);
// A name of the material icon set.
QString recommendationReasonIcon(const RecommendationReason& reason);
// Only external suggestions carry a badge.
std::optional<QString> recommendationSourceBadgeLabel(const TranslateFn& translate, const QString& source);

// Hide at once, offer the undo in a snack bar over `context`; the store is written meanwhile.
void dismissRecommendationWithUndo(QWidget* context, LibraryRecommendationProvider& provider, const TranslateFn& translate,
                                   const QString& bookId);
void dismissExternalSuggestionWithUndo(QWidget* context, LibraryRecommendationProvider& provider,
                                       const TranslateFn& translate, const QString& key);
// `key` is the affinity's dismissal key, "list:" followed by the list id.
void dismissCuratedListWithUndo(QWidget* context, LibraryRecommendationProvider& provider, const TranslateFn& translate,
                                const QString& key);
// After a collection was deleted: the list it was imported from may be suggested again.
QCoro::Task<> forgetCuratedListDismissal(LibraryRecommendationProvider& provider, Collection collection);

}  // namespace recommendation_display
