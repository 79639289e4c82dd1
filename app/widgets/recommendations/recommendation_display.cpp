/*
 * Turns recommendation reasons into labels and icons, and runs dismissals that can be undone from
 * a snack bar. One table of reason codes decides which reasons get a translated text; others fall
 * back to their own detail text. A dismissal starts in the background before the snack bar
 * appears, and undo starts a second background task on the same provider.
 */
#include "widgets/recommendations/recommendation_display.h"

#include <functional>

#include <QPointer>
#include <QWidget>

#include "models/collection.h"
#include "state/recommendation_provider.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"

namespace recommendation_display {

namespace {

struct ReasonIcon {
    const char* code;
    const char* icon;
};

// A code listed here counts as known, so its label is looked up as "reason_" plus the code. A new
// row therefore needs a matching translation.
constexpr ReasonIcon kReasons[] = {
    {"same_author", "person_outline"},
    {"shared_subject", "local_offer_outlined"},
    {"same_publisher", "apartment_outlined"},
    {"close_period", "schedule_outlined"},
    {"highly_rated", "star_outline"},
    {"in_reading_pile", "bookmark_border"},
    {"series_missing_volume", "collections_bookmark_outlined"},
    {"author_completion", "person_search_outlined"},
};

// Replaces {key} by its value, in key order. A placeholder without a value stays in the text, and
// a value that itself contains a later key in braces is filled in turn.
QString fillPlaceholders(QString text, const QMap<QString, QString>& values) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    }
    return text;
}

QString sameAuthorShort(const TranslateFn& translate) { return translate(QStringLiteral("reason_same_author_short")); }

bool isSameAuthor(const RecommendationReason& reason) { return reason.kind == QLatin1String("same_author"); }

// The provider's dismissal runs on; its failure is logged there and the suggestion stays
// hidden for the run.
QCoro::Task<> settle(QCoro::Task<bool> task) { co_await std::move(task); }

void showDismissUndoSnackBar(QWidget* context, const TranslateFn& translate, std::function<void()> undo) {
    // Without a widget there is no undo offer, but the dismissal started by the caller goes on.
    if (!context) return;
    AppSnackBar::info(context, translate(QStringLiteral("recommendation_dismissed")),
                      SnackBarAction{translate(QStringLiteral("action_undo")), std::move(undo)});
}

}  // namespace

bool isKnownReasonCode(const QString& code) {
    for (const ReasonIcon& r : kReasons) {
        if (code == QLatin1String(r.code)) return true;
    }
    return false;
}

QString recommendationReasonLabel(const TranslateFn& translate, const RecommendationReason& reason) {
    if (!isKnownReasonCode(reason.kind)) return reason.detail;
    // Given params replace the fallback completely, so {value} is then filled only if they contain
    // that key. Without params, a text such as "About {value}" with the detail "Paris" becomes
    // "About Paris".
    const QMap<QString, QString> values = reason.params ? *reason.params : QMap<QString, QString>{{QStringLiteral("value"), reason.detail}};
    const QString key = QStringLiteral("reason_") + reason.kind;
    return fillPlaceholders(translate(key), values);
}

QString recommendationReasonSpokenLabel(const TranslateFn& translate, const RecommendationReason& reason) {
    return isSameAuthor(reason) ? sameAuthorShort(translate) : recommendationReasonLabel(translate, reason);
}

// The order of the checks matters: same_author gets its short text even when compact, and only
// then does compact or a shared subject select the bare detail.
QString recommendationReasonChipLabel(const TranslateFn& translate, const RecommendationReason& reason, bool compact) {
    if (isSameAuthor(reason)) return sameAuthorShort(translate);
    if (compact || recommendationReasonIsSelfDescribing(reason)) return reason.detail;
    return recommendationReasonLabel(translate, reason);
}

bool recommendationReasonRepeatsCard(const RecommendationReason& reason) { return isSameAuthor(reason); }

bool recommendationReasonIsSelfDescribing(const RecommendationReason& reason) {
    return reason.kind == QLatin1String("shared_subject");
}

QString recommendationReasonIcon(const RecommendationReason& reason) {
    for (const ReasonIcon& r : kReasons) {
        if (reason.kind == QLatin1String(r.code)) return QString::fromLatin1(r.icon);
    }
    // Unknown codes get a general icon, just as their label falls back to the detail.
    return QStringLiteral("label_outline");
}

// Only suggestions with the source "external" carry a badge.
std::optional<QString> recommendationSourceBadgeLabel(const TranslateFn& translate, const QString& source) {
    if (source != QLatin1String("external")) return std::nullopt;
    return translate(QStringLiteral("suggestion_badge_external"));
}

void dismissRecommendationWithUndo(QWidget* context, LibraryRecommendationProvider& provider, const TranslateFn& translate,
                                   const QString& bookId) {
    zone::spawn(settle(provider.dismiss(bookId)));
    // Undo may be tapped after the provider is gone; the QPointer is null by then and the tap does
    // nothing. The id is captured by value because the reference ends with this call.
    QPointer<LibraryRecommendationProvider> target(&provider);
    showDismissUndoSnackBar(context, translate, [target, bookId] {
        if (target) zone::spawn(settle(target->restoreDismissed(bookId)));
    });
}

// Works like the book version, but through the provider's separate calls for external suggestions,
// which go by key and not by book id.
void dismissExternalSuggestionWithUndo(QWidget* context, LibraryRecommendationProvider& provider,
                                       const TranslateFn& translate, const QString& key) {
    zone::spawn(settle(provider.dismissExternal(key)));
    QPointer<LibraryRecommendationProvider> target(&provider);
    showDismissUndoSnackBar(context, translate, [target, key] {
        if (target) zone::spawn(settle(target->restoreDismissedExternal(key)));
    });
}

void dismissCuratedListWithUndo(QWidget* context, LibraryRecommendationProvider& provider, const TranslateFn& translate,
                                const QString& key) {
    // Curated lists share the external dismissals. The key is passed on unchanged, so the caller
    // supplies it with any prefix.
    dismissExternalSuggestionWithUndo(context, provider, translate, key);
}

// Lifts the dismissal of the curated list a collection came from and does nothing for a collection
// without a list id. The collection is taken by value, so the coroutine has its own copy; the
// provider is a reference and must outlive the awaited call.
QCoro::Task<> forgetCuratedListDismissal(LibraryRecommendationProvider& provider, Collection collection) {
    const std::optional<QString> listId = collection.curatedListId();
    if (!listId) co_return;
    // A list id of "abc" gives "list:abc". The prefix has to match the key used when the list was
    // dismissed.
    const QString key = QStringLiteral("list:") + *listId;
    co_await provider.restoreDismissedExternal(key);
}

}  // namespace recommendation_display
