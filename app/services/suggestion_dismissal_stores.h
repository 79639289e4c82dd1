#pragma once

// The dismissed suggestions, kept across runs in the preferences store (PreferencesStore::
// instance()), each store one list of texts under its key, stored as a JSON array:
//
// - RecommendationDismissalService: book ids of dismissed personal suggestions
//   ("dismissed_recommendation_book_uuids"; first dismissal first, no limit).
// - ExternalSuggestionDismissalService: keys of dismissed external suggestions and of dismissed
//   curated lists ("list:" + list id) ("dismissed_external_suggestion_keys"; the most recent
//   last, the newest 500 kept).
// - DiscoverDismissalService: ids of the dashboard's dismissed discovery suggestions
//   ("dashboard_discover_dismissed_ids"), taking over the older bool
//   "dashboard_discover_dismissed" on first read.
//
// None holds state: each call reads the list, changes it and writes it whole, on the UI thread,
// so two calls never interleave. Nothing is caught: a failing store throws to the caller. A
// missing or unreadable list counts as empty (the next write replaces it).

#include <QSet>
#include <QString>
#include <QStringList>

class RecommendationDismissalService final {
public:
    RecommendationDismissalService() = delete;
    static constexpr const char* kKey = "dismissed_recommendation_book_uuids";

    static QSet<QString> loadDismissed();
    static void dismiss(const QString& bookId);
    static void restore(const QString& bookId);
};

class ExternalSuggestionDismissalService final {
public:
    ExternalSuggestionDismissalService() = delete;
    static constexpr const char* kKey = "dismissed_external_suggestion_keys";
    static constexpr int kMaxEntries = 500;

    // In stored order, oldest first.
    static QStringList loadDismissed();
    // Recorded as the most recent dismissal (moved to the end when already stored).
    static void dismiss(const QString& key);
    // Removes every entry equal to `key`.
    static void restore(const QString& key);
};

class DiscoverDismissalService final {
public:
    DiscoverDismissalService() = delete;
    static constexpr const char* kKey = "dashboard_discover_dismissed_ids";
    // The older "every suggestion dismissed" switch.
    static constexpr const char* kLegacyKey = "dashboard_discover_dismissed";

    // The ids the legacy switch stands for, in the order they are written.
    static QStringList legacyIds();
    static QSet<QString> loadDismissed();
    // The stored ids after adding `id`.
    static QSet<QString> dismiss(const QString& id);
};

class Collection;

// After a collection imported from a curated list ("curated:" + list id) is deleted, the list may
// be suggested again: its key "list:" + id leaves the external dismissals. Nothing happens for a
// collection of another origin, or of the source "curated:" alone. Throws as the stores do.
void forgetCuratedListDismissal(const Collection& collection);

namespace suggestion_dismissal_stores {
// The list under `key` (absent or unreadable: empty; items that are not texts skipped).
QStringList readList(const QString& key);
void writeList(const QString& key, const QStringList& texts);
}  // namespace suggestion_dismissal_stores
