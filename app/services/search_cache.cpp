/*
 * Keeps search results in memory for a limited time, in two maps that share a normalised query as
 * key: the results and their time of storing. Both maps must change together.
 */
#include "search_cache.h"

#include "platform/env_config.h"

SearchCache::SearchCache() : _now([] { return QDateTime::currentDateTime(); }) {}

SearchCache& SearchCache::instance() {
    static SearchCache cache;
    return cache;
}

// Read at each use: the cache may be made before the .env file is loaded.
bool SearchCache::isEnabled() const {
    // Unset means on; any value other than "true", in whatever letter case, means off.
    return env_config::value(QStringLiteral("ENABLE_SEARCH_CACHE")).value_or(QStringLiteral("true")).toLower() ==
           QLatin1String("true");
}

std::optional<QList<BookMetadata>> SearchCache::get(const QString& query) {
    if (!isEnabled()) return std::nullopt;
    const QString key = normalise(query);
    const auto it = _results.constFind(key);
    if (it == _results.constEnd()) return std::nullopt;
    // An entry exactly kTtlSeconds old has expired. Expired entries are removed only when asked
    // for again.
    if (_storedAt.value(key).secsTo(_now()) < kTtlSeconds) return *it;
    _results.remove(key);
    _storedAt.remove(key);
    return std::nullopt;
}

void SearchCache::set(const QString& query, const QList<BookMetadata>& results) {
    if (!isEnabled()) return;
    const QString key = normalise(query);
    _results.insert(key, results);
    _storedAt.insert(key, _now());
}

void SearchCache::clear() {
    _results.clear();
    _storedAt.clear();
}
