#pragma once

// Outside book search results for five minutes, keyed by the query lower-cased and trimmed,
// so the add-book screen does not ask again for the same text. One per process; switched off
// by an ENABLE_SEARCH_CACHE in .env other than "true" (any case). Not thread-safe: UI thread only.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "models/book_metadata.h"

class SearchCache final {
public:
    static SearchCache& instance();

    std::optional<QList<BookMetadata>> get(const QString& query);
    void set(const QString& query, const QList<BookMetadata>& results);
    bool isEnabled() const;

    // For tests: the clock.
    void setClock(std::function<QDateTime()> now) { _now = std::move(now); }
    void clear();

    static constexpr int kTtlSeconds = 300;

private:
    SearchCache();
    static QString normalise(const QString& query) { return query.toLower().trimmed(); }

    QHash<QString, QList<BookMetadata>> _results;
    QHash<QString, QDateTime> _storedAt;
    std::function<QDateTime()> _now;
};
