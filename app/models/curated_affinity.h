#pragma once

// A curated list that fits the user's library (CuratedAffinityService::rank): how many of its
// books the library holds and how many of those the user liked, its ranking score, and up to
// four cover addresses of owned copies of its books, in list order.

#include <utility>

#include <QString>
#include <QStringList>

#include "models/curated_list.h"

class CuratedAffinity final {
public:
    CuratedAffinity(CuratedList list, int matchedCount, int likedCount, double score, QStringList sampleCovers)
        : list(std::move(list)), matchedCount(matchedCount), likedCount(likedCount), score(score),
          sampleCovers(std::move(sampleCovers)) {}

    CuratedList list;
    int matchedCount = 0;
    int likedCount = 0;
    double score = 0;
    QStringList sampleCovers;

    const QString& listId() const { return list.id(); }
    int totalCount() const { return int(list.books().size()); }
    // The list's title in `language` (CuratedList::title's fallbacks); empty when it has none.
    QString title(const QString& language) const { return curated_texts::pick(list.titles(), language).value_or(QString()); }
    // The key a dismissed list suggestion is stored under: "list:" and the list id.
    QString dismissalKey() const { return QStringLiteral("list:") + list.id(); }
};
