#pragma once

// The texts that the search result card, the work card and the edition picker derive from an
// edition: the source badge, the short language labels, the cut summary, the cover a
// coverless edition borrows from its siblings, and the picker's order and first page.

#include <optional>

#include <QList>
#include <QString>

#include "models/book_metadata.h"

namespace edition_labels {

enum class SourceBadge { Inventaire, Bnf, Google, OpenLibrary };
SourceBadge sourceBadge(const QString& source);
// "INV", "BNF", "GB", "OL".
QString sourceBadgeText(SourceBadge badge);

// The work card's label (English names known); the empty text for an empty value.
QString workLanguageLabel(const QString& language);
// The edition picker's shorter table.
QString sheetLanguageLabel(const QString& language);

// At most 120 characters, cut at a late space, then "...".
QString truncateSummary(const QString& summary);

// The cover of the sibling closest in language and publisher, for the edition at `index`
// without one; none when no sibling has a cover.
std::optional<QString> fallbackCover(const QList<BookMetadata>& editions, qsizetype index);

// The field when it is a non-empty text.
std::optional<QString> nonEmptyText(const std::optional<QString>& field);

// The picker's display order: cover and publisher, cover, publisher, ISBN, then the rest.
QList<BookMetadata> pickerOrder(const QList<BookMetadata>& editions);
// The page the picker opens on: the picked edition itself, else the first with its ISBN.
int initialIndexFor(const QList<BookMetadata>& editions, const BookMetadata& picked);

}  // namespace edition_labels
