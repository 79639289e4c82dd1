#pragma once

// The rules of the borrow book screen that need no widget: the ISBN handed to the lookup, and
// the book created for a borrowed copy.

#include <optional>

#include <QJsonObject>
#include <QString>

#include "backends/book_changes.h"
#include "models/book_metadata.h"

namespace borrow_book_rules {

// The ISBN's digits and X (upper case), or nothing when that is not 10 or 13 characters long;
// only such a text is ever looked up.
std::optional<QString> lookupIsbn(const QString& typed);

// The book that a borrowed copy is attached to when the library does not have it: not owned,
// the title as typed, the trimmed ISBN, and the cover, publisher and year of the lookup.
QJsonObject newBookMap(const QString& title, const QString& author, const QString& isbn,
                       const std::optional<BookMetadata>& lookup);
BookChanges newBook(const QString& title, const QString& author, const QString& isbn,
                    const std::optional<BookMetadata>& lookup);

// The publisher and the year of a lookup result joined with " - " (the present ones).
QString publisherLine(const BookMetadata& lookup);

}  // namespace borrow_book_rules
