#pragma once

// The results of a search of the public book services come one per edition and per service; a
// popular book comes back many times. These rules fold them into works: same normalised title
// and author, near-identical titles of one author merged, editions ranked (reading languages,
// cover, ISBN, established publishers first) and deduplicated, works ranked by relevance.
// Pure and synchronous; besides the result they only write debug lines.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "models/book_metadata.h"

// One work: its key, the title and author of the result that created it, its editions in
// ranked order without duplicates.
struct SearchWork {
    QString workId;
    QString title;
    // None when the first result had no author, or an empty one.
    std::optional<QString> author;
    QList<BookMetadata> editions;

    bool operator==(const SearchWork&) const = default;
};

namespace work_grouping {

// The languages editions are scored against: the reading languages while no filter is set,
// none for "*" (all languages), else the filter's one code.
QStringList scoringLanguages(const std::optional<QString>& filter, const QStringList& readingLanguages);

// Whether two language values (codes such as "fr", "fre", "pt_BR", or names such as "french")
// denote the same language; false when either is empty.
bool langMatches(const QString& a, const QString& b);

QString normalizeTitle(const QString& title);
QString normalizeAuthorForGrouping(const QString& author);
// Whether two title words count as the same word.
bool similarWords(const QString& a, const QString& b);
// The largest "relevance_score" truncated to an integer; never below 0.
int bestRelevanceScore(const QList<BookMetadata>& editions);
int editionScore(const BookMetadata& edition, const QStringList& languages);
// An ISBN-10 and the "978" ISBN-13 of the same book give the same text.
QString normalizeIsbn(const QString& isbn);
QStringList editionKeys(const BookMetadata& edition);

QList<SearchWork> groupResultsByWork(const QList<BookMetadata>& results, const QStringList& languages);

}  // namespace work_grouping
