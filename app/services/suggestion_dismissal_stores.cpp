/*
 * Reads and rewrites the dismissed-suggestion lists through two helpers, readList and writeList,
 * which turn a stored JSON array into texts and back. Each change loads the list, edits it in
 * memory and stores the whole of it again, so the preferences store holds the only state.
 * Recommendation and discovery ids keep their place when dismissed twice; an external key moves to
 * the end, because that list is trimmed from the front. Forgetting a curated list goes through the
 * external service's restore.
 */
#include "services/suggestion_dismissal_stores.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "models/collection.h"
#include "platform/preferences_store.h"
#include "utils/bounded_json.h"

namespace suggestion_dismissal_stores {

// Order and duplicates come back as stored; callers that need unique ids drop the repeats
// themselves.
QStringList readList(const QString& key) {
    const std::optional<QString> stored = PreferencesStore::instance().getString(key);
    QStringList out;
    if (!stored || stored->isEmpty()) return out;
    const QJsonDocument doc = parseBoundedJson(stored->toUtf8());
    if (!doc.isArray()) return out;
    const QJsonArray items = doc.array();
    for (const QJsonValue& item : items) {
        if (item.isString()) out << item.toString();
    }
    return out;
}

void writeList(const QString& key, const QStringList& texts) {
    PreferencesStore::instance().setString(key, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact)));
}

namespace {

// First occurrences, in order.
QStringList orderedSet(const QStringList& texts) {
    QStringList out;
    // The set answers membership while the list keeps the order: "a", "b", "a" gives "a", "b".
    QSet<QString> seen;
    for (const QString& t : texts) {
        if (!seen.contains(t)) {
            seen.insert(t);
            out << t;
        }
    }
    return out;
}

QSet<QString> setOf(const QStringList& texts) { return QSet<QString>(texts.begin(), texts.end()); }

}  // namespace

}  // namespace suggestion_dismissal_stores

namespace sds = suggestion_dismissal_stores;

QSet<QString> RecommendationDismissalService::loadDismissed() { return sds::setOf(sds::readList(QLatin1String(kKey))); }

void RecommendationDismissalService::dismiss(const QString& bookId) {
    QStringList ids = sds::orderedSet(sds::readList(QLatin1String(kKey)));
    if (!ids.contains(bookId)) ids << bookId;
    sds::writeList(QLatin1String(kKey), ids);
}

void RecommendationDismissalService::restore(const QString& bookId) {
    QStringList ids = sds::orderedSet(sds::readList(QLatin1String(kKey)));
    ids.removeAll(bookId);
    sds::writeList(QLatin1String(kKey), ids);
}

QStringList ExternalSuggestionDismissalService::loadDismissed() { return sds::readList(QLatin1String(kKey)); }

void ExternalSuggestionDismissalService::dismiss(const QString& key) {
    QStringList keys = sds::readList(QLatin1String(kKey));
    keys.removeAll(key);
    keys << key;
    // The oldest entries sit at the front. With 500 stored, a new key makes 501 and one is erased;
    // a key already stored was removed first, so the size stays 500 and nothing is lost.
    if (keys.size() > kMaxEntries) keys.erase(keys.begin(), keys.begin() + (keys.size() - kMaxEntries));
    sds::writeList(QLatin1String(kKey), keys);
}

void ExternalSuggestionDismissalService::restore(const QString& key) {
    QStringList keys = sds::readList(QLatin1String(kKey));
    keys.removeAll(key);
    sds::writeList(QLatin1String(kKey), keys);
}

QStringList DiscoverDismissalService::legacyIds() {
    return {QStringLiteral("local_wifi"), QStringLiteral("public_directory"), QStringLiteral("reading_languages"),
            QStringLiteral("favorites_marker")};
}

QSet<QString> DiscoverDismissalService::loadDismissed() {
    PreferencesStore& prefs = PreferencesStore::instance();
    if (prefs.getBool(QLatin1String(kLegacyKey)).value_or(false)) {
        // The list is written before the old switch is removed: if the write throws, the switch is
        // still there and the next call tries again.
        const QStringList ids = legacyIds();
        sds::writeList(QLatin1String(kKey), ids);
        prefs.remove(QLatin1String(kLegacyKey));
        return sds::setOf(ids);
    }
    return sds::setOf(sds::readList(QLatin1String(kKey)));
}

// Looks only at the new list, not at the old switch. While that switch is set, loadDismissed
// replaces the list, so loadDismissed has to run first or the id added here is lost.
QSet<QString> DiscoverDismissalService::dismiss(const QString& id) {
    QStringList ids = sds::orderedSet(sds::readList(QLatin1String(kKey)));
    if (!ids.contains(id)) ids << id;
    sds::writeList(QLatin1String(kKey), ids);
    return sds::setOf(ids);
}

void forgetCuratedListDismissal(const Collection& collection) {
    const std::optional<QString> listId = collection.curatedListId();
    if (!listId) return;
    ExternalSuggestionDismissalService::restore(QStringLiteral("list:") + *listId);
}
