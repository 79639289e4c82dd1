#pragma once

// What the dashboard derives from the library and the quote, as pure functions: the lists of its
// strips, the counters' layout, the quote's length and attribution.

#include <optional>

#include <QList>
#include <QString>

#include "models/book.h"

class Quote;

namespace dashboard_rules {

// The tab a route asks for, clamped to the dashboard (0) and the statistics (1).
int clampedTab(int tab);

// The books with a finish date, newest first, at most 10; none while fewer than 3 have one.
QList<Book> recentlyFinishedBooks(const QList<Book>& books);

// The library as the dashboard shows it. The strips come newest first by the books' own dates
// (reading: started, else added; the others: added), the id breaking ties, a book without a
// date after those with one.
struct DerivedLists {
    QList<Book> all;
    QList<Book> reading;
    QList<Book> toRead;
    // At most 10, none of them to be read.
    QList<Book> recent;
    QList<Book> recentlyFinished;
    int ownedCount = 0;
};
DerivedLists derive(QList<Book> books);

// The books without those borrowed from someone, unless the library shows them.
QList<Book> applyBorrowedFilter(QList<Book> books, bool showBorrowedBooks);

// More than 120 UTF-16 code units: shown folded to three lines until tapped.
bool isLongQuote(const QString& text);

// The line under the quote: who said it and where that leads.
struct Attribution {
    // The quote's author field as it is; empty when there is no attribution at all.
    QString label;
    // The library's book whose title holds the quote's source (or lies within it).
    std::optional<Book> book;
    // Otherwise the online search for the author and the source.
    QString searchQuery;
};
std::optional<Attribution> attributionFor(const Quote& quote, const QList<Book>& books);

// The counter cards share one row when there is room or at most two of them; otherwise the
// first two stand above the others.
bool countersInOneRow(int availableWidth, int cardCount);

// A strip's icon when it names none: by words of its (translated, lower-cased) title.
QString stripIconForTitle(const QString& title);

}  // namespace dashboard_rules
