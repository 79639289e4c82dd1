/*
 * Turns a sort choice into two text preferences and back. load() reads both and announces once;
 * each setter ignores an unchanged value, otherwise updates the field, signals, then writes its
 * key.
 */
#include "state/sort_preference_provider.h"

#include "platform/preferences_store.h"

namespace {

const QString kSortByKey = QStringLiteral("library_sort_by");
const QString kSortDirKey = QStringLiteral("library_sort_dir");

// These words must match the ones load() compares with. A value other than title is written as
// "author".
QString nameOf(SortBy value) { return value == SortBy::title ? QStringLiteral("title") : QStringLiteral("author"); }
QString nameOf(SortDir value) { return value == SortDir::desc ? QStringLiteral("desc") : QStringLiteral("asc"); }

}  // namespace

SortPreferenceProvider::SortPreferenceProvider(PreferencesStore& store, QObject* parent)
    : QObject(parent), _store(store) {}

void SortPreferenceProvider::load() {
    const QString by = _store.getString(kSortByKey).value_or(QString());
    const QString dir = _store.getString(kSortDirKey).value_or(QString());
    // An absent or unknown word falls back to author, and likewise to ascending below.
    _sortBy = by == QLatin1String("title") ? SortBy::title : SortBy::author;
    _sortDir = dir == QLatin1String("desc") ? SortDir::desc : SortDir::asc;
    emit changed();
}

void SortPreferenceProvider::setSortBy(SortBy sortBy) {
    if (sortBy == _sortBy) return;
    _sortBy = sortBy;
    emit changed();
    _store.setString(kSortByKey, nameOf(sortBy));
}

void SortPreferenceProvider::setSortDir(SortDir sortDir) {
    if (sortDir == _sortDir) return;
    _sortDir = sortDir;
    emit changed();
    _store.setString(kSortDirKey, nameOf(sortDir));
}
